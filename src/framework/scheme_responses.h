#pragma once
// What the app scheme and the asset scheme answer, as plain data, so the
// rules are testable without a web view. The GTK layer only copies these
// into WebKit's scheme responses.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/asset_roots.h"
#include "framework/context.h"

namespace lirn::framework {

inline constexpr std::string_view kAppScheme = "lirn";
inline constexpr std::string_view kAppOrigin = "lirn://localhost";
inline constexpr std::string_view kAssetScheme = "asset";
inline constexpr std::string_view kAssetOrigin = "asset://localhost";

struct SchemeResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The MIME type for a file name, by extension (case-insensitive);
// "application/octet-stream" when unknown.
std::string_view mime_type_for_path(std::string_view path);

// The table key for a request path: a leading "/" ensured; the query and
// fragment are the caller's to strip.
std::string app_request_key(std::string_view path);

// The entry that serves `key`: the key itself, key + ".html",
// key + "/index.html", then "/index.html". None only when even the index
// page is missing.
const EmbeddedAsset* resolve_app_asset(const AssetTable& assets, std::string_view key);

// The full answer of the app scheme for a request path.
SchemeResponse serve_app_request(const Context& context, std::string_view path);

// One satisfiable range, inclusive, already clamped to the file.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// The outcome of reading a "Range" header against a file of `size` bytes:
// no ranges (serve the whole file: no header, another unit, or a header that
// does not parse), the ranges to serve, or unsatisfiable (416).
struct RangeRequest {
  enum class Kind { whole, partial, unsatisfiable };
  Kind kind = Kind::whole;
  std::vector<ByteRange> ranges;
};
RangeRequest parse_range_header(std::string_view header, std::uint64_t size);

// The answer of the asset scheme: `encoded_path` is the URL path as sent
// (percent-encoded), naming an absolute file path; `range` is the request's
// Range header when it has one; `origin` the requesting page's origin for
// Access-Control-Allow-Origin. Only a regular file whose canonical path (links
// resolved) lies inside one of `roots` is read; anything else is 403, or 404
// when a path inside a root names nothing.
SchemeResponse serve_asset_request(std::string_view encoded_path,
                                   std::optional<std::string_view> range, std::string_view origin,
                                   const AssetRoots& roots, std::string_view scope = "**");

}  // namespace lirn::framework
