#pragma once

// The bridge's route table. A request is matched on its raw path first (so an
// encoded "/" stays inside one segment), then its method, then its path
// parameter is percent-decoded.
//
// handle_request is the whole request-to-response function; the server uses
// its pieces so that a body is only read once the headers passed.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/http/message.h"
#include "bridge/http/state.h"
#include "common/document_body_limit.h"

namespace lirn::bridge::http {

inline constexpr std::size_t kDefaultBodyLimit = 2'097'152;

enum class RouteId {
  health,
  register_document,
  document_page,
  asset,
  icon,
  document,
  document_status,
  wikilink,
  relative_link,
  document_image,
  open_in_app,
};

// The routes whose path names a document token (the page included).
bool route_names_document(RouteId id);

struct RouteMatch {
  RouteId id;
  beast_http::verb method;
  bool head = false;  // a HEAD answered by the GET handler
  std::string param;  // decoded token, asset path or icon file name
  std::size_t body_limit = kDefaultBodyLimit;
  bool reads_json_body = false;
};

// The route, or the HTTP layer's own reply: 404 (no such path), 405 with
// Allow, 400 (an undecodable path parameter).
std::variant<RouteMatch, Response> match_route(beast_http::verb method, std::string_view target);

// 415 for a JSON-body route whose content-type is not JSON; checked before
// any of the body is read.
std::optional<Response> check_content_type(const RouteMatch& route,
                                           const beast_http::fields& headers);

Response body_too_large_reply();

// Runs the matched route's handler (the body already read and within limit).
Response handle_route(const BridgeHttpState& state, const RouteMatch& route,
                      const Request& request);

// The largest note whose GET may be served without the blocking pool.
inline constexpr std::size_t kQuickReadBytes = 65'536;

// handle_route for the requests that need at most a stat and one read of a
// small file: /health, and the GET (or HEAD) of a note of at most
// kQuickReadBytes whose token is already in memory. No value for any other
// request, which then goes to the blocking pool.
std::optional<Response> handle_route_quickly(const BridgeHttpState& state, const RouteMatch& route,
                                             const Request& request);

// match_route, check_content_type, the body limit and handle_route, with the
// reply finished for the wire (Content-Length set; no body for HEAD).
Response handle_request(const BridgeHttpState& state, const Request& request);

// Sets Content-Length from the body and drops the body of a HEAD reply.
void finish_response(Response& response, bool head);

// The raw text after the first "?" (empty when none).
std::string_view query_of(std::string_view target);

}  // namespace lirn::bridge::http
