/*
 * Checks a target in two stages: its text first (absolute path, extension), then the file system.
 * Both checks refuse a symlink or anything but a regular file, and give back the text they were
 * sent. The image check settles its root before looking at the target and ends by comparing the
 * canonical forms of both, so a link in a parent folder is followed before the comparison.
 */
#include "files/link_targets.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "common/file_kinds.h"
#include "files/os_error.h"

namespace lirn::files {
namespace {

constexpr std::array<std::string_view, 5> kImageExtensions = {"png", "jpg", "jpeg", "gif", "webp"};

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// realpath allocates its result with malloc, hence the free deleter; it fails with ENOENT when a
// component is missing.
std::expected<std::string, int> canonical(const std::string& path) {
  if (has_nul(path)) return std::unexpected(EINVAL);
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::unexpected(errno);
  return std::string(resolved.get());
}

// Whether `inner` is `outer` or lies beneath it, comparing whole components.
bool is_within(std::string_view outer, std::string_view inner) {
  // Without this case the test below would look at index 1 and reject "/a.png" under "/", since
  // 'a' is not a slash.
  if (outer == "/") return true;
  if (!inner.starts_with(outer)) return false;
  // With outer "/docs", "/docs/a.png" has a slash at index 5 and passes, while "/docs2/a.png" has
  // '2' there and fails.
  return inner.size() == outer.size() || inner[outer.size()] == '/';
}

bool has_image_extension(std::string_view path) {
  auto ext = file_kind_extension(path);
  if (!ext) return false;
  for (char& c : *ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (auto allowed : kImageExtensions) {
    if (*ext == allowed) return true;
  }
  return false;
}

bool has_enabled_kind(std::string_view path) {
  const FileKind* kind = file_kind_for_path(path);
  return kind != nullptr && kind->enabled;
}

}  // namespace

TargetCheck resolve_local_image_path(std::string_view resource_root, std::string_view target_path) {
  auto root = canonical(std::string(resource_root));
  if (!root)
    return std::unexpected("Failed to resolve document resource root: " +
                           os_error_text(root.error()));
  struct stat st {};
  if (::stat(root->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected("Document resource root is not a directory");
  }
  if (!is_absolute(target_path) || !has_image_extension(target_path)) {
    return std::unexpected("Image target is not a supported local image");
  }
  std::string target(target_path);
  if (has_nul(target))
    return std::unexpected("Failed to inspect image target: " + os_error_text(EINVAL));
  // lstat describes a link itself instead of following it, so the symlink test below can fire; a
  // dangling link is refused there, not reported as missing.
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected("Failed to inspect image target: " + os_error_text(errno));
  }
  if (S_ISLNK(st.st_mode)) return std::unexpected("Symlinked local images are not supported");
  if (!S_ISREG(st.st_mode)) return std::unexpected("Image target is not a file");
  // The symlink test above covers just the last component; a linked parent folder shows only here,
  // once the whole path is resolved.
  auto resolved = canonical(target);
  if (!resolved)
    return std::unexpected("Failed to resolve image target: " + os_error_text(resolved.error()));
  if (!is_within(*root, *resolved))
    return std::unexpected("Image target is outside the document resource root");
  return std::optional<std::string>(std::move(target));
}

TargetCheck resolve_markdown_link_target(std::string_view target_path) {
  if (!is_absolute(target_path) || !has_enabled_kind(target_path)) {
    return std::unexpected("Linked target is not a supported document");
  }
  std::string target(target_path);
  if (has_nul(target))
    return std::unexpected("Failed to inspect linked target: " + os_error_text(EINVAL));
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    // ENOENT alone means nothing is there; a path that runs through a regular file gives ENOTDIR
    // and is an error.
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected("Failed to inspect linked target: " + os_error_text(errno));
  }
  if (S_ISLNK(st.st_mode)) return std::unexpected("Symlinked document links are not supported");
  if (!S_ISREG(st.st_mode)) return std::unexpected("Linked target is not a file");
  return std::optional<std::string>(std::move(target));
}

}  // namespace lirn::files
