#pragma once
// The folders whose files the asset scheme may serve: the workspaces and the
// folders of documents the user opened. Only grows while the program runs.
// Thread-safe: the scheme reads it off the main thread.

#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lirn::framework {

class AssetRoots {
 public:
  // Adds `path` once it is canonicalised (symbolic links resolved) and found
  // to be an existing directory; answers the canonical form, or why not.
  std::expected<std::string, std::string> allow_directory(std::string_view path);

  // Whether `canonical_path` (absolute, links already resolved) is a root or
  // lies beneath one, whole components compared.
  bool contains(std::string_view canonical_path) const;

  std::vector<std::string> roots() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> roots_;
};

// The canonical absolute form of `path` (links resolved), or the errno.
std::expected<std::string, int> canonical_path(std::string_view path);

// Whether `inner` is `outer` or lies beneath it, whole components compared.
bool path_is_within(std::string_view outer, std::string_view inner);

}  // namespace lirn::framework
