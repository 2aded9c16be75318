/*
 * Picks the base URL for links from the request's headers and builds the two replies for links
 * that lead nowhere. The Host value only selects between the state's default base and two fixed
 * forms, so none of its text is copied into a link. Any Host that is absent, malformed or foreign
 * ends at the default instead of failing. The proxy secret check is shared with the Origin check
 * in request_source.cpp, which uses it to relax the port rule.
 */
#include "bridge/http/link_base.h"

#include <fmt/format.h>

#include <charconv>
#include <optional>

#include "bridge/http/responses.h"
#include "common/crypto/constant_time.h"
#include "common/local_link_host.h"

namespace lirn::bridge::http {
namespace {

std::string_view trim(std::string_view text) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool all_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Digits to a port, or none when empty or above 65535.
std::optional<std::uint32_t> parse_port(std::string_view digits) {
  // all_digits accepts an empty text, so emptiness needs its own test here.
  if (digits.empty() || !all_digits(digits)) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Testing inside the loop keeps `value` from overflowing however long the input is: it never
    // passes 65535 * 10 + 9 = 655359. Leading zeros are harmless, so "00080" gives 80.
    if (value > 65535) return std::nullopt;
  }
  return value;
}

// The view points into the header storage, so it must not outlive `headers` or a change to them.
// When a header repeats, the first one counts.
std::optional<std::string_view> first_value(const beast_http::fields& headers,
                                            std::string_view name) {
  auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

}  // namespace

bool is_visible_ascii(std::string_view value) {
  // The unsigned type makes bytes from 0x80 up compare above 0x7E. DEL (0x7F) fails as well, and
  // an empty value passes.
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

bool carries_proxy_secret(const BridgeHttpState& state, const beast_http::fields& headers) {
  auto secret = first_value(headers, "x-lirn-proxy-secret");
  // An empty configured secret never matches, otherwise a request with an empty header value would
  // count as coming from the proxy. The constant-time comparison keeps the time taken from telling
  // how much of a guess was right.
  return secret && is_visible_ascii(*secret) && !state.proxy_secret.empty() &&
         crypto::constant_time_equals(*secret, state.proxy_secret);
}

std::string public_base_url(const BridgeHttpState& state, const beast_http::fields& headers) {
  auto raw = first_value(headers, "host");
  if (!raw || !is_visible_ascii(*raw)) return state.default_base_url;
  std::string_view value = trim(*raw);
  if (value.empty()) return state.default_base_url;

  std::string_view host;
  std::optional<std::uint32_t> port;
  if (value.front() == '[') {
    // The bracketed form is split at "]" because an IPv6 address has colons of its own:
    // "[::1]:8080" gives host "::1" and port 8080. Such a host then differs from the local-link
    // name and gets the default base.
    std::size_t close = value.find(']');
    if (close == std::string_view::npos) return state.default_base_url;
    host = value.substr(1, close - 1);
    std::string_view rest = value.substr(close + 1);
    if (rest.size() > 1 && rest.front() == ':') {
      std::string_view digits = rest.substr(1);
      if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
      port = parse_port(digits);
    }
  } else {
    // The last colon splits off a port only when nothing but digits follows it.
    // "lirn.localhost:4000" gives port 4000, while "lirn.localhost:abc" stays whole as the host
    // and fails the name comparison below.
    std::size_t colon = value.rfind(':');
    if (colon != std::string_view::npos && all_digits(value.substr(colon + 1))) {
      host = value.substr(0, colon);
      port = parse_port(value.substr(colon + 1));
    } else {
      host = value;
    }
  }

  // Host names ignore case, but the comparison below is exact, so ASCII letters are lowered first,
  // without depending on the locale.
  std::string lowered(host);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lowered != kLocalLinkHost) return state.default_base_url;

  // Browsers leave out port 80 for http, so no port and 80 mean the same. The secret is required
  // because the Host alone does not show that a front forwarded the request; without it, a Host
  // with no port gets the default base.
  if ((!port || *port == 80) && carries_proxy_secret(state, headers)) {
    return fmt::format("http://{}", kLocalLinkHost);
  }
  if (port && *port == state.port) return fmt::format("http://{}:{}", kLocalLinkHost, state.port);
  return state.default_base_url;
}

Response relative_link_error_response(const DocumentRegistryError& error) {
  using Kind = DocumentRegistryError::Kind;
  // LinkNotFound has its own 404 here, whereas registry_error_reply folds it into the 403 for
  // denied links.
  switch (error.kind) {
    case Kind::UnknownToken:
      return error_reply(Status::not_found, "unknown-token",
                         "document token is unknown or expired");
    case Kind::LinkNotFound:
      return error_reply(Status::not_found, "linked-file-not-found",
                         "linked Markdown file is unavailable");
    default:
      return error_reply(Status::forbidden, "link-denied", "relative Markdown link is not allowed");
  }
}

Response link_unavailable_page() {
  static constexpr std::string_view kPage =
      "<!doctype html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\" />\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />\n"
      "<title>Lirn \xE2\x80\x94 link unavailable</title>\n"
      "<style>\n"
      ":root { color-scheme: light dark; }\n"
      "* { box-sizing: border-box; }\n"
      "body { margin: 0; min-height: 100vh; display: grid; place-items: center; padding: 24px; "
      "font-family: -apple-system, BlinkMacSystemFont, \"Segoe UI\", system-ui, sans-serif; "
      "background: #faf7f2; color: #2b2723; }\n"
      "@media (prefers-color-scheme: dark) { body { background: #17150f; color: #e9e2d6; } }\n"
      "main { max-width: 26rem; text-align: center; }\n"
      "h1 { font-size: 1.25rem; font-weight: 600; margin: 0 0 0.5rem; }\n"
      "p { font-size: 0.95rem; line-height: 1.55; margin: 0 0 0.75rem; color: #6b6257; }\n"
      "@media (prefers-color-scheme: dark) { p { color: #a99f8f; } }\n"
      ".hint { font-size: 0.85rem; }\n"
      "</style>\n"
      "</head>\n"
      "<body>\n"
      "<main>\n"
      "<h1>This Lirn link isn't available</h1>\n"
      "<p>The document behind this link couldn't be found. It may have been created on a "
      "different computer, or the file was moved or deleted.</p>\n"
      "<p class=\"hint\">Ask your agent to share the file again \xE2\x80\x94 Lirn will give you a "
      "fresh link that opens right here.</p>\n"
      "</main>\n"
      "</body>\n"
      "</html>\n";
  Response response{Status::not_found, 11};
  response.insert("content-type", "text/html; charset=utf-8");
  add_security_headers(response);
  // This policy allows inline styles, which the page's own style block needs in order to apply.
  response.insert("content-security-policy", kBridgePageCsp);
  response.body() = std::string(kPage);
  return response;
}

}  // namespace lirn::bridge::http
