/*
 * Builds complete responses as plain data for the app scheme and the asset scheme. An app request
 * is turned into a table key, resolved through a chain of fallbacks, decompressed and, for HTML,
 * given its policy header. An asset request is decoded, checked for shape and scope, resolved to a
 * canonical path, held against the roots, opened, and checked once more on the open file before a
 * whole, partial or 416 answer is read. That order matters, since each check relies on the ones
 * before it, and each exit after the open must close the descriptor.
 */
#include "framework/scheme_responses.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>

#include "common/percent_encode.h"
#include "framework/permissions.h"

namespace lirn::framework {
namespace {

struct MimeEntry {
  std::string_view ext;
  std::string_view type;
};

// Extensions are kept in lower case because the lookup lowers the file's extension before it
// compares; an entry with a capital would never match.
constexpr MimeEntry kMimeTypes[] = {
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"txt", "text/plain"},
    {"md", "text/markdown"},
    {"csv", "text/csv"},
    {"tsv", "text/tab-separated-values"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"ico", "image/x-icon"},
    {"svg", "image/svg+xml"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"wasm", "application/wasm"},
    {"pdf", "application/pdf"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"xml", "application/xml"},
};

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast keeps bytes above 0x7F from reaching std::tolower as negative values, which is
  // undefined behaviour.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The result is a view into the caller's text and must not outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The content type of an image the extension did not name, from its first
// bytes.
std::string_view sniff_image(std::string_view head) {
  if (head.starts_with("\x89PNG")) return "image/png";
  if (head.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (head.starts_with("GIF8")) return "image/gif";
  // A WebP file is a RIFF container: bytes 4 to 7 hold a length, so the format name is compared at
  // offset 8. The size test comes first because substr throws when it starts past the end.
  if (head.size() >= 12 && head.substr(0, 4) == "RIFF" && head.substr(8, 4) == "WEBP")
    return "image/webp";
  return "application/octet-stream";
}

SchemeResponse plain_status(int status, std::string_view text) {
  SchemeResponse r;
  r.status = status;
  r.content_type = "text/plain";
  r.body = std::string(text);
  return r;
}

// Appends exactly `length` bytes to `out`, or returns false. After a failure `out` keeps its
// enlarged size with zero bytes where nothing was read, so callers must not use it. pread leaves
// the file position alone, which lets the type sniffing and several ranges share one descriptor.
bool read_at(int fd, std::uint64_t offset, std::uint64_t length, std::string& out) {
  std::size_t start = out.size();
  out.resize(start + length);
  std::uint64_t done = 0;
  while (done < length) {
    ssize_t n =
        pread(fd, out.data() + start + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before `length` bytes, for instance because it shrank after its
    // size was taken. That counts as a failure, so no zero padding is served as content.
    if (n <= 0) return false;
    done += static_cast<std::uint64_t>(n);
  }
  return true;
}

// Where a path that names nothing would lie: its nearest existing folder in
// canonical form, followed by the rest of the path.
std::optional<std::string> canonical_of_missing(std::string path) {
  // Moves one component at a time from `path` to the front of `rest`. If only /data exists,
  // "/data/a/b.txt" gives rest "/b.txt", then "/a/b.txt" with path "/data", and the result is the
  // canonical /data plus "/a/b.txt".
  std::string rest;
  for (;;) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    rest.insert(0, path, slash);
    path.resize(slash);
    // An emptied path stands for the root folder. A result of "/" is dropped again, because `rest`
    // already starts with a slash and would otherwise begin with two.
    if (auto real = canonical_path(path.empty() ? "/" : path))
      return (*real == "/" ? std::string() : *real) + rest;
  }
}

}  // namespace

std::string_view mime_type_for_path(std::string_view path) {
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The dot is looked for in the last component only, so "/v1.2/readme" has no extension instead
  // of "2/readme".
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext = lower(name.substr(dot + 1));
  for (const auto& e : kMimeTypes) {
    if (e.ext == ext) return e.type;
  }
  return "application/octet-stream";
}

std::string app_request_key(std::string_view path) {
  std::string key(path);
  if (auto decoded = percent_decode(path)) key = *decoded;
  for (auto& c : key) {
    if (c == '\\') c = '/';
  }
  // Runs after the backslashes are replaced: "\a.js" becomes "/a.js", where the other order would
  // give "//a.js".
  if (key.empty() || key.front() != '/') key.insert(key.begin(), '/');
  return key;
}

const EmbeddedAsset* resolve_app_asset(const AssetTable& assets, std::string_view key) {
  std::string k(key);
  if (const auto* a = assets.find(k)) return a;
  if (const auto* a = assets.find(k + ".html")) return a;
  // Dropping the slash makes "/docs" and "/docs/" both reach "/docs/index.html".
  std::string dir = k;
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  if (const auto* a = assets.find(dir + "/index.html")) return a;
  return assets.find("/index.html");
}

SchemeResponse serve_app_request(const Context& context, std::string_view path) {
  const EmbeddedAsset* asset = resolve_app_asset(context.assets, app_request_key(path));
  if (!asset) return plain_status(404, "not found");
  auto bytes = context.assets.read(asset->key);
  if (!bytes) return plain_status(500, "asset could not be decompressed");
  SchemeResponse r;
  // The type comes from the entry found, not from the request: "/about" may be served by
  // "/about.html", and only the latter has an extension.
  r.content_type = std::string(mime_type_for_path(asset->key));
  r.body = std::move(*bytes);
  if (r.content_type == "text/html") {
    r.headers.emplace_back("Content-Security-Policy", context.csp_for_page(asset->key));
  }
  // Must follow the policy header test, which compares with the bare "text/html".
  if (r.content_type.starts_with("text/") || r.content_type == "application/json") {
    r.content_type += "; charset=utf-8";
  }
  return r;
}

// Empty items between commas are skipped, and a malformed item makes the whole header count as
// absent. Well-formed items that lie beyond the file add no range; if none is left, the result is
// unsatisfiable.
RangeRequest parse_range_header(std::string_view header, std::uint64_t size) {
  RangeRequest whole;
  header = trim(header);
  auto eq = header.find('=');
  if (eq == std::string_view::npos || lower(trim(header.substr(0, eq))) != "bytes") return whole;
  std::string_view specs = header.substr(eq + 1);
  RangeRequest out;
  out.kind = RangeRequest::Kind::partial;
  bool any_spec = false;
  constexpr std::size_t kMaxRanges = 64;
  std::size_t count = 0;
  while (true) {
    auto comma = specs.find(',');
    std::string_view spec = trim(specs.substr(0, comma));
    if (!spec.empty()) {
      if (++count > kMaxRanges) return whole;
      any_spec = true;
      auto dash = spec.find('-');
      if (dash == std::string_view::npos) return whole;
      std::string_view a = trim(spec.substr(0, dash));
      std::string_view b = trim(spec.substr(dash + 1));
      // The whole text must be digits that fit 64 bits: from_chars stops at the "x" of "12x", and
      // the pointer test then rejects it.
      auto number = [](std::string_view s, std::uint64_t& v) {
        if (s.empty()) return false;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        return ec == std::errc() && p == s.data() + s.size();
      };
      std::uint64_t first = 0, last = 0;
      if (a.empty()) {
        // Suffix form: the last N bytes.
        if (!number(b, last)) return whole;
        if (last == 0 || size == 0) {
          // Satisfies nothing.
        } else {
          // With size 1000, "-300" gives 700 to 999, and "-5000" is cut to 0 to 999.
          out.ranges.push_back({size - std::min(last, size), size - 1});
        }
      } else {
        if (!number(a, first)) return whole;
        if (b.empty()) {
          last = UINT64_MAX;
        } else if (!number(b, last)) {
          return whole;
        } else if (last < first) {
          return {RangeRequest::Kind::unsatisfiable, {}};
        }
        // With size 1000, "900-2000" becomes 900 to 999 and "1000-" adds nothing. The test on
        // `first` also keeps `size - 1` from wrapping for an empty file.
        if (first < size) out.ranges.push_back({first, std::min(last, size - 1)});
      }
    }
    if (comma == std::string_view::npos) break;
    specs.remove_prefix(comma + 1);
  }
  if (!any_spec) return whole;
  if (out.ranges.empty()) return {RangeRequest::Kind::unsatisfiable, {}};
  return out;
}

SchemeResponse serve_asset_request(std::string_view encoded_path,
                                   std::optional<std::string_view> range, std::string_view origin,
                                   const AssetRoots& roots, std::string_view scope) {
  auto decoded = percent_decode(encoded_path);
  // C calls stop at a NUL, so a path holding one could be checked under one name and opened under
  // another.
  if (!decoded || decoded->find('\0') != std::string::npos) return plain_status(400, "bad path");
  const std::string& path = *decoded;
  // A parent-directory component is refused before anything is read.
  std::string_view rest = path;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    if (rest.substr(0, slash) == "..") return plain_status(403, "forbidden");
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (path.empty() || path.front() != '/' || !glob_match(scope, path))
    return plain_status(403, "forbidden");

  // Judged on the file the path ends at, so a link inside a root cannot
  // reach out of it; a missing file is only told apart inside a root.
  auto real = canonical_path(path);
  if (!real) {
    bool missing = real.error() == ENOENT || real.error() == ENOTDIR;
    // Only a path that names nothing can earn a 404, and only if its place would be inside a root.
    // Other errors, such as a folder that may not be searched, give 403.
    auto would_be = missing ? canonical_of_missing(path) : std::nullopt;
    return would_be && roots.contains(*would_be) ? plain_status(404, "not found")
                                                 : plain_status(403, "forbidden");
  }
  if (!roots.contains(*real)) return plain_status(403, "forbidden");

  // Non-blocking, so a FIFO placed in a root cannot stall the reader.
  int fd = open(real->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  // O_NOFOLLOW fails the open if the last component has become a link since it was resolved. It
  // does not cover the folders before it, hence the second check below.
  if (fd < 0) return plain_status(404, "not found");
  struct stat st {};
  // Asked of the descriptor, not the path, so the answer describes the file that was really
  // opened.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return plain_status(404, "not found");
  }
  // The folders on the way may have been swapped for links since the check:
  // what was opened is checked again.
  auto opened = canonical_path(fmt::format("/proc/self/fd/{}", fd));
  if (!opened || !roots.contains(*opened)) {
    close(fd);
    return plain_status(403, "forbidden");
  }
  // Ranges, headers and reads all use this one size. A file that grows later is served up to it;
  // one that shrinks makes read_at fail.
  auto size = static_cast<std::uint64_t>(st.st_size);

  SchemeResponse r;
  r.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  r.headers.emplace_back("Accept-Ranges", "bytes");
  std::string_view type = mime_type_for_path(path);
  // Sixteen bytes cover the longest signature test, which needs twelve. If the read fails, the
  // generic type stays.
  if (type == "application/octet-stream") {
    std::string head;
    if (read_at(fd, 0, std::min<std::uint64_t>(size, 16), head)) type = sniff_image(head);
  }

  RangeRequest request = range ? parse_range_header(*range, size) : RangeRequest{};
  bool ok = true;
  switch (request.kind) {
    case RangeRequest::Kind::whole:
      r.content_type = std::string(type);
      ok = read_at(fd, 0, size, r.body);
      break;
    case RangeRequest::Kind::unsatisfiable:
      r.status = 416;
      r.content_type = "text/plain";
      r.headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
      break;
    case RangeRequest::Kind::partial:
      r.status = 206;
      if (request.ranges.size() == 1) {
        const auto& br = request.ranges.front();
        r.content_type = std::string(type);
        r.headers.emplace_back("Content-Range",
                               fmt::format("bytes {}-{}/{}", br.first, br.last, size));
        // Both ends are inclusive, hence the 1: 700 to 999 is 300 bytes.
        ok = read_at(fd, br.first, br.last - br.first + 1, r.body);
      } else {
        constexpr std::string_view kBoundary = "lirn-byteranges-7d1f3a";
        r.content_type = fmt::format("multipart/byteranges; boundary={}", kBoundary);
        for (const auto& br : request.ranges) {
          r.body += fmt::format("--{}\r\nContent-Type: {}\r\nContent-Range: bytes {}-{}/{}\r\n\r\n",
                                kBoundary, type, br.first, br.last, size);
          // After a failed read `ok` stops further reads, and the half-built body is thrown away
          // below.
          ok = ok && read_at(fd, br.first, br.last - br.first + 1, r.body);
          r.body += "\r\n";
        }
        r.body += fmt::format("--{}--\r\n", kBoundary);
      }
      break;
  }
  // The switch has no early return, so this one close serves all its cases; a failed read is
  // reported only afterwards.
  close(fd);
  if (!ok) return plain_status(500, "read failed");
  return r;
}

}  // namespace lirn::framework
