/*
 * Takes a request from its target to a finished response. handle_request checks the Host, the path
 * and method, the Origin, the content type and the body size in that order, and the first refusal
 * is the answer; only then does handle_route call the route's function. match_route turns the path
 * into a RouteMatch, which carries the decoded parameter and the limits to the later steps.
 * handle_route_quickly makes none of these checks itself, so its caller must have made them.
 * finish_response comes last, when the body no longer changes.
 */
#include "bridge/http/router.h"

#include <array>
#include <vector>

#include "bridge/http/extract.h"
#include "bridge/http/request_source.h"
#include "bridge/http/responses.h"
#include "bridge/http/routes.h"
#include "common/json/writer.h"
#include "common/percent_encode.h"
#include "common/template_icon_paths.h"
#include "common/utf8.h"

namespace lirn::bridge::http {
namespace {

using beast_http::verb;

// HEAD has no flag of its own: match_route allows it wherever GET is allowed.
struct Methods {
  bool get = false;
  bool put = false;
  bool post = false;
};

// Covers the combinations match_path uses: GET, GET with PUT, and POST alone. A route with another
// combination needs a new text here, or its 405 would name the wrong methods.
std::string_view allow_text(const Methods& m) {
  if (m.get && m.put) return "GET, HEAD, PUT";
  if (m.get) return "GET, HEAD";
  return "POST";
}

// The path must begin with "/", which match_path checks first. Empty pieces are kept: "/d/" gives
// "d" and "", which is why the callers test the parameter for emptiness.
std::vector<std::string_view> split_segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 1;  // after the leading "/"
  while (true) {
    std::size_t end = path.find('/', start);
    out.push_back(path.substr(start, end == std::string_view::npos ? path.npos : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

struct PathMatch {
  RouteId id;
  Methods methods;
  // Still percent-encoded, and a view into the request target or a fixed name, so it must be
  // copied before the target goes away.
  std::string_view raw_param;
  // False for routes with no parameter or a fixed one, where there is nothing to decode.
  bool decode = true;
};

std::optional<PathMatch> match_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  if (path == "/health") return PathMatch{RouteId::health, {.get = true}, {}, false};
  if (path == "/api/register")
    return PathMatch{RouteId::register_document, {.post = true}, {}, false};
  if (path == "/lirn-icon.png")
    return PathMatch{RouteId::icon, {.get = true}, "lirn-icon.png", false};
  for (std::string_view icon : kTemplateIconPaths) {
    if (path == icon) return PathMatch{RouteId::icon, {.get = true}, icon.substr(1), false};
  }
  static constexpr std::string_view kAssets = "/assets/";
  if (path.starts_with(kAssets)) {
    std::string_view rest = path.substr(kAssets.size());
    if (rest.empty()) return std::nullopt;
    // The rest may contain slashes, unlike the one-segment parameters below: "/assets/js/app.js"
    // gives "js/app.js".
    return PathMatch{RouteId::asset, {.get = true}, rest};
  }
  // Splitting happens before decoding, so an encoded slash cannot add a segment: "/d/a%2Fb" is
  // still a document page, with the parameter "a/b".
  auto segments = split_segments(path);
  if (segments.size() == 2 && segments[0] == "d" && !segments[1].empty()) {
    return PathMatch{RouteId::document_page, {.get = true}, segments[1]};
  }
  // A trailing slash is not ignored: "/api/docs/x/" has four segments with an empty leaf, which
  // matches no route and ends as 404.
  if (segments.size() >= 3 && segments.size() <= 4 && segments[0] == "api" &&
      segments[1] == "docs" && !segments[2].empty()) {
    if (segments.size() == 3) {
      return PathMatch{RouteId::document, {.get = true, .put = true}, segments[2]};
    }
    std::string_view leaf = segments[3];
    if (leaf == "status") return PathMatch{RouteId::document_status, {.get = true}, segments[2]};
    if (leaf == "wikilink") return PathMatch{RouteId::wikilink, {.post = true}, segments[2]};
    if (leaf == "relative-link")
      return PathMatch{RouteId::relative_link, {.post = true}, segments[2]};
    if (leaf == "asset") return PathMatch{RouteId::document_image, {.get = true}, segments[2]};
    if (leaf == "open-in-app") return PathMatch{RouteId::open_in_app, {.post = true}, segments[2]};
  }
  return std::nullopt;
}

}  // namespace

// refuse_foreign_origin uses this to refuse "Origin: null". A new route that takes a document
// token must be added to the list, because the default answers false.
bool route_names_document(RouteId id) {
  switch (id) {
    case RouteId::document_page:
    case RouteId::document:
    case RouteId::document_status:
    case RouteId::wikilink:
    case RouteId::relative_link:
    case RouteId::document_image:
    case RouteId::open_in_app:
      return true;
    default:
      return false;
  }
}

std::string_view query_of(std::string_view target) {
  std::size_t q = target.find('?');
  return q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
}

std::variant<RouteMatch, Response> match_route(verb method, std::string_view target) {
  std::string_view path = target.substr(0, target.find('?'));
  auto found = match_path(path);
  if (!found) return bare_reply(Status::not_found);

  const Methods& m = found->methods;
  // `head` is kept apart from `allowed` because finish_response later needs it to drop the body.
  bool head = method == verb::head && m.get;
  bool allowed = (m.get && (method == verb::get || method == verb::head)) ||
                 (m.put && method == verb::put) || (m.post && method == verb::post);
  if (!allowed) {
    Response response = bare_reply(Status::method_not_allowed);
    response.insert("allow", allow_text(m));
    return response;
  }

  RouteMatch route{.id = found->id, .method = method, .head = head, .param = {}};
  if (found->decode) {
    auto decoded = percent_decode(found->raw_param);
    // A malformed escape and bytes that are not UTF-8 are both refused, so a route that decodes
    // its parameter gets valid text. The method was checked first, so a wrong method gets 405 even
    // when the parameter is bad.
    if (!decoded || !is_valid_utf8(*decoded)) {
      return plain_reply(Status::bad_request, "Invalid URL: Cannot parse a path parameter");
    }
    route.param = std::move(*decoded);
  } else {
    route.param = std::string(found->raw_param);
  }
  // Other routes keep the default limit that RouteMatch starts with.
  if (route.id == RouteId::document) route.body_limit = kDocumentBodyLimit;
  // These are the routes for which check_content_type demands a JSON content type. open_in_app is
  // a POST as well but is not listed, so it needs none.
  route.reads_json_body = route.id == RouteId::register_document || route.id == RouteId::wikilink ||
                          route.id == RouteId::relative_link ||
                          (route.id == RouteId::document && method == verb::put);
  return route;
}

std::optional<Response> check_content_type(const RouteMatch& route,
                                           const beast_http::fields& headers) {
  if (!route.reads_json_body) return std::nullopt;
  auto it = headers.find(beast_http::field::content_type);
  // A missing content type gets the same 415 as a wrong one.
  if (it != headers.end() &&
      is_json_content_type(std::string_view(it->value().data(), it->value().size()))) {
    return std::nullopt;
  }
  return plain_reply(Status::unsupported_media_type, kExpectedJsonText);
}

Response body_too_large_reply() {
  return plain_reply(Status::payload_too_large, kBodyTooLargeText);
}

Response handle_route(const BridgeHttpState& state, const RouteMatch& route,
                      const Request& request) {
  switch (route.id) {
    case RouteId::health:
      return health_route(state, request);
    case RouteId::register_document:
      return register_route(state, request);
    case RouteId::document_page:
      return document_page_route(state, request, route.param);
    case RouteId::asset:
      return asset_route(state, route.param);
    case RouteId::icon:
      return icon_route(state, route.param);
    case RouteId::document:
      if (route.method == verb::put) return write_document_route(state, request, route.param);
      // HEAD takes this path too: the document is read as for GET, and finish_response drops the
      // body afterwards.
      return read_document_route(state, route.param);
    case RouteId::document_status:
      return document_status_route(state, route.param);
    case RouteId::wikilink:
      return wikilink_route(state, request, route.param);
    case RouteId::relative_link:
      return relative_link_route(state, request, route.param);
    case RouteId::document_image:
      return document_image_route(state, request, route.param);
    case RouteId::open_in_app:
      return open_in_app_route(state, route.param);
  }
  // Reached only if a route id has no case above.
  return bare_reply(Status::not_found);
}

std::optional<Response> handle_route_quickly(const BridgeHttpState& state, const RouteMatch& route,
                                             const Request& request) {
  switch (route.id) {
    case RouteId::health:
      return health_route(state, request);
    case RouteId::document:
      // A write is left to handle_route; none tells the caller that no answer was made here.
      if (route.method == verb::put) return std::nullopt;
      return read_small_document_route(state, route.param, kQuickReadBytes);
    default:
      return std::nullopt;
  }
}

void finish_response(Response& response, bool head) {
  // The length must be set before the body is cleared. A HEAD for a 120-byte document then states
  // content-length 120 with an empty body, as GET would; the other way round it would state 0.
  response.content_length(response.body().size());
  if (head) response.body().clear();
}

Response handle_request(const BridgeHttpState& state, const Request& request) {
  if (auto refused = refuse_foreign_host(state, request)) {
    finish_response(*refused, false);
    return std::move(*refused);
  }
  auto matched = match_route(request.method(), request.target());
  // The lambda lets each check return early while all the outcomes still meet at the one
  // finish_response call below.
  Response response = [&]() -> Response {
    // Moving the reply out does not change which alternative `matched` holds, so the RouteMatch
    // lookup below gives null for it and `head` is false.
    if (auto* reply = std::get_if<Response>(&matched)) return std::move(*reply);
    const auto& route = std::get<RouteMatch>(matched);
    // Runs before the content type and size checks, so a foreign origin gets 403 whatever body it
    // sent.
    if (auto refused = refuse_foreign_origin(state, route, request)) return std::move(*refused);
    if (auto rejected = check_content_type(route, request)) return std::move(*rejected);
    if (request.body().size() > route.body_limit) return body_too_large_reply();
    return handle_route(state, route, request);
  }();
  auto* route = std::get_if<RouteMatch>(&matched);
  finish_response(response, route != nullptr && route->head);
  return response;
}

}  // namespace lirn::bridge::http
