/*
 * Keeps a mutex-guarded list of directories in resolved form and tells whether a path lies in one
 * of them. The test compares text only, so contains() needs a path that canonical_path() has
 * already resolved.
 */
#include "framework/asset_roots.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace lirn::framework {

std::expected<std::string, int> canonical_path(std::string_view path) {
  // realpath stops at the first NUL, so an embedded one would resolve a shorter path than the
  // caller gave.
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::unexpected(EINVAL);
  std::string text(path);
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::unexpected(errno);
  return std::string(resolved.get());
}

bool path_is_within(std::string_view outer, std::string_view inner) {
  // The general test below would look for a slash at index 1 and miss /etc.
  if (outer == "/") return inner.starts_with('/');
  if (!inner.starts_with(outer)) return false;
  // Matches whole components: /data/a holds /data/a/x but not /data/ab, whose character at index 7
  // is b.
  return inner.size() == outer.size() || inner[outer.size()] == '/';
}

std::expected<std::string, std::string> AssetRoots::allow_directory(std::string_view path) {
  if (path.empty() || path.front() != '/')
    return std::unexpected(std::string("not an absolute path"));
  auto root = canonical_path(path);
  if (!root) return std::unexpected(std::string(std::strerror(root.error())));
  struct stat st {};
  if (::stat(root->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected(std::string("not a directory"));
  std::lock_guard lock(mutex_);
  // Spellings that resolve to the same directory share one entry.
  if (std::ranges::find(roots_, *root) == roots_.end()) roots_.push_back(*root);
  return *root;
}

bool AssetRoots::contains(std::string_view canonical) const {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(
      roots_, [&](const std::string& root) { return path_is_within(root, canonical); });
}

std::vector<std::string> AssetRoots::roots() const {
  std::lock_guard lock(mutex_);
  return roots_;
}

}  // namespace lirn::framework
