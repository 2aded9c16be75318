#include <unistd.h>

#include "bridge/http/extract.h"
#include "bridge/http/registry_error_reply.h"
#include "bridge/http/responses.h"
#include "bridge/http/router.h"
#include "bridge/http/routes.h"
#include "bridge/records/request_records.h"
#include "common/crypto/constant_time.h"
#include "common/crypto/hmac.h"

namespace lirn::bridge::http {

Response health_route(const BridgeHttpState& state, const Request& request) {
  auto query = read_health_query(query_of(request.target()));
  if (!query) return query_rejection(query.error());
  std::optional<std::string> proof;
  // A nonce holding NUL gets no proof: the local proxy's own proof signs
  // "label NUL challenge" with the same secret, and /health must not sign
  // that form for anyone who asks.
  if (query->nonce && query->nonce->find('\0') == std::string::npos) {
    proof = crypto::hmac_sha256_hex(state.proxy_secret, *query->nonce);
  }
  return json_reply(
      Status::ok,
      bridge_health_body(state.port, static_cast<std::uint32_t>(::getpid()), state.owner, proof));
}

Response register_route(const BridgeHttpState& state, const Request& request) {
  auto body = read_json_body<RegisterRequest>(read_register_request, request.body());
  if (!body) return std::move(body.error());
  if (state.registration_secret.empty() ||
      !crypto::constant_time_equals(body->registrationSecret, state.registration_secret)) {
    return error_reply(Status::forbidden, "invalid-registration-secret",
                       "registration secret is missing or invalid");
  }
  std::optional<std::string_view> asset_root;
  if (body->assetRoot) asset_root = *body->assetRoot;
  auto registered = register_document(state.registry, body->path, asset_root);
  if (!registered) return registry_error_reply(std::move(registered.error()));
  // Always the listener's loopback address: registration never looks at Host.
  std::string url = state.default_base_url + "/d/" + registered->token;
  return json_reply(Status::ok, document_registration_body(url, *registered));
}

}  // namespace lirn::bridge::http
