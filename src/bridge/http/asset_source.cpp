/*
 * Answers asset requests from a directory on disk. get_asset passes a request path through three
 * gates before it reads a byte: the text check of check_asset_path, the resolution of links by
 * canonical, and the test that the resolved file still lies under the resolved root. A failure at
 * one of these steps gives nothing, without a reason. The source keeps no state but the root path,
 * so get_asset can run on several threads at once.
 */
#include "bridge/http/asset_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <system_error>

#include "bridge/http/asset_path.h"

namespace lirn::bridge::http {
namespace {

// Compares whole path components, so /srv/web2 is not under /srv/web although the text begins the
// same. Both paths must be canonical, as a ".." would be compared like a plain name.
bool is_under(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // Asks the open descriptor, not the path, so the file tested is the one that is read.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string bytes;
  // Only a size hint: the loop reads to the end, so a file that grows or shrinks meanwhile is
  // returned as read.
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::array<char, 65536> chunk;
  while (true) {
    ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(chunk.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::string_view content_type_for_path(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  // A leading dot starts no extension: ".css" is octet-stream, while "a.min.css" takes "css" from
  // its last dot.
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string_view ext = name.substr(dot + 1);
  struct Entry {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr std::array<Entry, 12> kTypes = {{
      {"css", "text/css"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"html", "text/html"},
      {"json", "application/json"},
      {"webp", "image/webp"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
  }};
  for (const auto& entry : kTypes) {
    if (entry.ext == ext) return entry.type;
  }
  return "application/octet-stream";
}

DirectoryAssetSource::DirectoryAssetSource(std::filesystem::path root) : root_(std::move(root)) {}

std::optional<StaticAsset> DirectoryAssetSource::get_asset(std::string_view path) const {
  if (!check_asset_path(path)) return std::nullopt;
  std::error_code ec;
  auto canonical_root = std::filesystem::canonical(root_, ec);
  if (ec) return std::nullopt;
  auto canonical = std::filesystem::canonical(canonical_root / std::filesystem::path(path), ec);
  if (ec || !is_under(canonical, canonical_root)) return std::nullopt;
  auto bytes = read_regular_file(canonical);
  if (!bytes) return std::nullopt;
  // The type follows the requested name, not the name of a link's target.
  return StaticAsset{std::move(*bytes), std::string(content_type_for_path(path))};
}

std::optional<std::filesystem::path> locate_asset_dir(const std::filesystem::path& program_dir) {
  // A set variable wins even when its directory lacks index.html.
  if (const char* dir = std::getenv("LIRN_BRIDGE_ASSET_DIR"); dir != nullptr) {
    return std::filesystem::path(dir);
  }
  const std::array<std::filesystem::path, 3> candidates = {
      program_dir / "web",
      program_dir / ".." / "share" / "lirn" / "web",
      program_dir / ".." / "web" / "dist",
  };
  for (const auto& dir : candidates) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(dir / "index.html", ec)) return dir;
  }
  return std::nullopt;
}

}  // namespace lirn::bridge::http
