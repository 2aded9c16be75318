#include "bin/lirn-local-proxy/lib/entry.h"

#include <openssl/ssl.h>

#include <csignal>
#include <cstdio>
#include <string_view>

#include "bin/lirn-local-proxy/lib/config.h"
#include "bin/lirn-local-proxy/lib/health.h"
#include "bin/lirn-local-proxy/lib/serve.h"

namespace lirn::local_proxy {
namespace {

int fail(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  return 1;
}

}  // namespace

int run_local_proxy(std::span<const std::string> args) {
  // The default provider comes up here, before any TLS material is loaded.
  OPENSSL_init_ssl(0, nullptr);
  // A client that goes away mid-answer must not end the process: TLS writes
  // go through write(2), which would raise SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);

  if (args.empty()) return fail(kUsageText);
  const std::string_view command = args[0];
  const auto rest = args.subspan(1);
  if (command == "serve") {
    auto config = parse_serve_args(rest);
    if (!config) return fail(config.error());
    return fail(serve_local_proxy(*config));
  }
  if (command == "health-json") {
    auto config = parse_serve_args(rest);
    if (!config) return fail(config.error());
    auto json = serialize_local_proxy_health(build_local_proxy_health(*config, std::nullopt));
    if (!json) return fail("Could not serialize local proxy health: " + json.error());
    json->push_back('\n');
    std::fwrite(json->data(), 1, json->size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (command == "serve-managed") {
    if (rest.size() != 2 || rest[0] != "--config") return fail(kUsageText);
    return fail(serve_managed_proxy(rest[1]));
  }
  return fail(kUsageText);
}

}  // namespace lirn::local_proxy
