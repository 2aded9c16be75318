/*
 * Sets up a bridge for tests without a socket: a registry in a temp directory, assets in a map,
 * fixed secrets and port 9898. Requests pass from send straight to handle_request, with get and
 * post_json as shorthands, so a test sees the response as the router made it. A file added with
 * register_file is served by the same state under the returned token.
 */
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bridge/http/asset_source.h"
#include "bridge/http/message.h"
#include "bridge/http/router.h"
#include "bridge/http/state.h"
#include "bridge/records/document_operations.h"
#include "bridge/records/document_registry.h"
#include "support/temp_dir.h"

namespace lirn::bridge::http::test {

class MemoryAssets final : public AssetSource {
 public:
  // Open to the tests, which fill in the pages they need; a path that was not added is answered
  // with nullopt.
  std::map<std::string, StaticAsset> files;
  std::optional<StaticAsset> get_asset(std::string_view path) const override {
    auto it = files.find(std::string(path));
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
};

inline constexpr std::string_view kRegistrationSecret =
    "1111111111111111111111111111111111111111111111111111111111111111";
inline constexpr std::string_view kProxySecret =
    "2222222222222222222222222222222222222222222222222222222222222222";

// A bridge state over a registry in a temp directory.
inline BridgeRuntimeMetadata test_owner() {
  return BridgeRuntimeMetadata{OwnerKind::app, "Lirn app", "0.2.10"};
}

struct BridgeFixture {
  // The order of these members matters: dir and assets must exist before state is built from them,
  // and on destruction state goes before the directory it uses.
  lirn::test::ScopedTempDir dir;
  std::shared_ptr<MemoryAssets> assets = std::make_shared<MemoryAssets>();
  BridgeHttpState state;

  BridgeFixture()
      : state(new_bridge_http_state(open_document_registry(dir / "data" / "document_registry.json"),
                                    std::string(kRegistrationSecret), std::string(kProxySecret),
                                    9898, assets, test_owner())) {}

  Response send(beast_http::verb method, std::string target, std::string body = {},
                std::vector<std::pair<std::string, std::string>> headers = {}) const {
    Request request{method, target, 11};
    // insert adds a field and does not replace one of the same name, so a test can send a header
    // twice.
    for (auto& [name, value] : headers) request.insert(name, value);
    // What every client of the bridge sends unless a test says otherwise.
    if (request.find(beast_http::field::host) == request.end())
      request.insert(beast_http::field::host, "127.0.0.1:9898");
    // The body must be in place before prepare_payload, which works out the length header from it.
    request.body() = std::move(body);
    request.prepare_payload();
    return handle_request(state, request);
  }

  Response get(std::string target,
               std::vector<std::pair<std::string, std::string>> headers = {}) const {
    return send(beast_http::verb::get, std::move(target), {}, std::move(headers));
  }

  Response post_json(std::string target, std::string body) const {
    return send(beast_http::verb::post, std::move(target), std::move(body),
                {{"content-type", "application/json"}});
  }

  // Registers a file written under the temp directory; returns its token.
  std::string register_file(const std::string& name, const std::string& content) {
    // A failed registration is returned as an empty token, not reported as a test failure, so a
    // test that depends on the token has to check it.
    lirn::test::write_file(dir / name, content);
    auto registered = register_document(state.registry, (dir / name).string(), std::nullopt);
    return registered ? registered->token : std::string();
  }
};

// The marker tells a missing header from one that is present but empty.
inline std::string header(const Response& response, std::string_view name) {
  auto it = response.find(name);
  return it == response.end() ? std::string("<none>") : std::string(it->value());
}

}  // namespace lirn::bridge::http::test
