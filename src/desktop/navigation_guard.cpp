/*
 * Decides what happens when a page tries to go to another address. The URL is split into scheme,
 * host, port and rest, and these are checked first against the application's own origins and then
 * as a local file. A followed link to an existing document is queued for opening while the
 * navigation itself is refused, so the page stays where it is. Whatever fails a check along the
 * way ends as a block, which is the default decision.
 */
#include "desktop/navigation_guard.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "common/file_kinds.h"
#include "common/hex_digit.h"
#include "common/json/writer.h"
#include "common/percent_encode.h"
#include "common/utf8.h"
#include "desktop/opened_documents.h"
#include "framework/scheme_responses.h"

namespace lirn::desktop {
namespace {

// Scheme and host are lower-cased by split_url, so callers compare them with plain equality; port
// and rest keep their spelling.
struct UrlParts {
  std::string scheme;
  std::string host;
  std::optional<std::string> port;  // as written, when explicit
  std::string rest;                 // path, query and fragment
};

// The unsigned char parameter matters: std::tolower is undefined for negative values, which bytes
// above 127 would be as plain char.
std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Just enough of URL parsing for origin checks: scheme "://" authority rest.
std::optional<UrlParts> split_url(std::string_view url) {
  auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  UrlParts parts;
  parts.scheme = lower(url.substr(0, colon));
  if (!std::ranges::all_of(parts.scheme, [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
      })) {
    return std::nullopt;
  }
  auto after = url.substr(colon + 3);
  auto end = after.find_first_of("/?#");
  auto authority = after.substr(0, end);
  parts.rest = end == std::string_view::npos ? "" : std::string(after.substr(end));
  // Credentials in the authority never belong to our own pages.
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  // A bracketed IPv6 host contains colons itself, so the port is looked for only after the
  // bracket: "[::1]:80" gives host "[::1]" and port "80".
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parts.host = lower(authority.substr(0, close + 1));
    authority.remove_prefix(close + 1);
    if (!authority.empty()) {
      if (authority.front() != ':') return std::nullopt;
      parts.port = std::string(authority.substr(1));
    }
  } else {
    auto port_colon = authority.find(':');
    parts.host = lower(authority.substr(0, port_colon));
    if (port_colon != std::string_view::npos)
      parts.port = std::string(authority.substr(port_colon + 1));
  }
  // An empty port, as in "localhost:", passes this test and stays engaged, so it is distinct from
  // having no port.
  if (parts.port &&
      !std::ranges::all_of(*parts.port, [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  return parts;
}

}  // namespace

bool is_own_origin(std::string_view url, bool trust_dev_server) {
  auto parts = split_url(url);
  if (!parts || parts->host.empty()) return false;
  if (parts->scheme == framework::kAppScheme) return parts->host == "localhost";
  return trust_dev_server && parts->scheme == "http" && parts->host == "localhost" &&
         parts->port == "1420";
}

std::optional<std::string> file_url_to_path(std::string_view url) {
  auto parts = split_url(url);
  if (!parts || parts->scheme != "file" || parts->port) return std::nullopt;
  if (!parts->host.empty() && parts->host != "localhost") return std::nullopt;  // no shares here
  std::string_view rest = parts->rest;
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (!rest.starts_with('/')) return std::nullopt;
  auto path = percent_decode(rest);
  // A decoded zero byte would end the C string passed to stat early, so the file checked would
  // differ from the path handed on.
  if (!path || path->find('\0') != std::string::npos) return std::nullopt;
  return path;
}

NavigationDecision classify_navigation(std::string_view url, bool trust_dev_server) {
  using Kind = NavigationDecision::Kind;
  if (is_own_origin(url, trust_dev_server)) return {Kind::allow, {}};
  auto path = file_url_to_path(url);
  if (!path || !is_valid_utf8(*path)) return {};
  // stat follows symbolic links, so a link to a regular file is accepted, while directories,
  // devices and missing files are blocked.
  struct stat info {};
  if (::stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  // The kind is judged from the path alone; an unknown kind and a known but disabled one are both
  // blocked.
  const auto* kind = file_kind_for_path(*path);
  if (kind == nullptr || !kind->enabled) return {};
  return {Kind::open_document, std::move(*path)};
}

// The result tells the framework whether to go on with the navigation. A document link answers
// false as well: it has been handed to the queue, and loading it would replace the running page.
bool guard_navigation(framework::AppHandle& app, std::string_view, std::string_view url) {
  auto decision = classify_navigation(url);
  switch (decision.kind) {
    case NavigationDecision::Kind::allow:
      return true;
    case NavigationDecision::Kind::open_document:
      queue_opened_documents(app, {std::move(decision.path)});
      return false;
    case NavigationDecision::Kind::block:
      break;
  }
  return false;
}

}  // namespace lirn::desktop
