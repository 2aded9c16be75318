/*
 * Decides from the Host and Origin headers whether a request may go on. Both values pass through
 * the same strict parser and are then held against a short list of names and ports. The two refuse
 * functions return none to let the request pass and a ready reply to stop it. The Host check needs
 * no route and can run first, while the Origin check needs the matched route to judge "null".
 */
#include "bridge/http/request_source.h"

#include <array>
#include <boost/beast/core/string.hpp>

#include "bridge/http/link_base.h"
#include "bridge/http/responses.h"
#include "common/local_link_host.h"

namespace lirn::bridge::http {
namespace {

namespace beast = boost::beast;

std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

struct Authority {
  std::string_view host;  // without brackets
  // Needed because the brackets are cut off `host`: without this flag "[localhost]" would pass as
  // "localhost".
  bool bracketed = false;
  std::optional<std::uint16_t> port;
};

// "host", "host:port", "[v6]" or "[v6]:port", strictly: a colon must be
// followed by 1 to 5 digits that make a port, and nothing else may follow.
std::optional<Authority> parse_authority(std::string_view text) {
  Authority out;
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {
    std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.host = text.substr(1, close - 1);
    out.bracketed = true;
    rest = text.substr(close + 1);
  } else {
    // Splitting at the first colon refuses an IPv6 address without brackets: "::1" leaves an empty
    // host.
    std::size_t colon = text.find(':');
    out.host = text.substr(0, colon);
    // The colon stays in `rest`, which keeps "localhost" (empty rest, no port) apart from
    // "localhost:" (rest ":"), refused below for its length.
    rest = colon == std::string_view::npos ? std::string_view{} : text.substr(colon);
  }
  if (out.host.empty()) return std::nullopt;
  if (rest.empty()) return out;
  // Two to six characters are the colon and one to five digits. That bounds `value` at 99999,
  // which fits its type and is then refused by the range check.
  if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : rest.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  out.port = static_cast<std::uint16_t>(value);
  return out;
}

bool is_bridge_host_name(const Authority& authority) {
  // Only this spelling of the IPv6 loopback address counts; the long form "[0:0:0:0:0:0:0:1]" is
  // refused.
  if (authority.bracketed) return authority.host == "::1";
  static constexpr std::array<std::string_view, 3> kNames = {"127.0.0.1", "localhost",
                                                             kLocalLinkHost};
  for (std::string_view name : kNames) {
    if (beast::iequals(authority.host, name)) return true;
  }
  return false;
}

bool is_bridge_port(const std::optional<std::uint16_t>& given, std::uint16_t port) {
  return !given || *given == port || *given == kLocalLinkProxyPort;
}

// The one value of a header that must not repeat; none when absent or
// repeated (`repeated` tells which).
std::optional<std::string_view> single_value(const beast_http::fields& headers,
                                             beast_http::field name, bool& repeated) {
  auto [first, last] = headers.equal_range(name);
  repeated = false;
  if (first == last) return std::nullopt;
  // A second value is refused rather than ignored, since choosing one could differ from what
  // another program on the way chose.
  if (std::next(first) != last) {
    repeated = true;
    return std::nullopt;
  }
  return std::string_view(first->value().data(), first->value().size());
}

}  // namespace

bool names_bridge_host(std::string_view authority, std::uint16_t port) {
  auto parsed = parse_authority(authority);
  return parsed && is_bridge_host_name(*parsed) && is_bridge_port(parsed->port, port);
}

bool is_bridge_origin(std::string_view origin, std::uint16_t port, bool via_proxy) {
  std::string_view rest;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (origin.size() > scheme.size() && beast::iequals(origin.substr(0, scheme.size()), scheme)) {
      rest = origin.substr(scheme.size());
      break;
    }
  }
  if (rest.empty()) return false;
  auto parsed = parse_authority(rest);
  if (!parsed || !is_bridge_host_name(*parsed)) return false;
  if (via_proxy && !parsed->bracketed && beast::iequals(parsed->host, kLocalLinkHost)) {
    return true;
  }
  return is_bridge_port(parsed->port, port);
}

std::optional<Response> refuse_foreign_host(const BridgeHttpState& state,
                                            const beast_http::fields& headers) {
  bool repeated = false;
  auto host = single_value(headers, beast_http::field::host, repeated);
  // `repeated` is not looked at here, because a missing Host and a repeated one are refused alike.
  if (host && is_visible_ascii(*host) && names_bridge_host(trim_ows(*host), state.port)) {
    return std::nullopt;
  }
  return plain_reply(Status::misdirected_request, "Misdirected Request");
}

std::optional<Response> refuse_foreign_origin(const BridgeHttpState& state, const RouteMatch& route,
                                              const beast_http::fields& headers) {
  bool repeated = false;
  auto origin = single_value(headers, beast_http::field::origin, repeated);
  // A request without an Origin passes, since clients do not send one with every request. A
  // repeated header also leaves `origin` empty, so `repeated` must be tested or it would pass too.
  if (!origin && !repeated) return std::nullopt;
  if (origin) {
    std::string_view value = trim_ows(*origin);
    // Sandboxed frames, local files and privacy-stripped requests say "null":
    // none of them is the bridge's own page.
    if (value == "null" && !route_names_document(route.id)) return std::nullopt;
    if (is_visible_ascii(value) &&
        is_bridge_origin(value, state.port, carries_proxy_secret(state, headers))) {
      return std::nullopt;
    }
  }
  return plain_reply(Status::forbidden, "Forbidden");
}

}  // namespace lirn::bridge::http
