#pragma once

#include <filesystem>
#include <string_view>

namespace lirn::bridge {

// An exclusive advisory lock (flock) on a folder, held for the object's life.
// The programs sharing the application data directory take it around their
// read-modify-write of a shared store file; plain readers never take it, so a
// store is still never locked for them. When the folder cannot be opened the
// lock is simply not held (the write itself will then report the problem).
// A folder made here is 0700, as for the secret files it will hold.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder);
  // The same lock on a lock file of its own in `folder` (made 0600, never
  // through a link), for a store whose writers must not wait on the folder's.
  FolderLock(const std::filesystem::path& folder, std::string_view lock_file_name);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  void lock(int fd);

  int fd_ = -1;
};

}  // namespace lirn::bridge
