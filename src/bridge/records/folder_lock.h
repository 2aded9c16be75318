#pragma once

#include <filesystem>

namespace lirn::bridge {

// An exclusive advisory lock (flock) on a folder, held for the object's life.
// The programs sharing the application data directory take it around their
// read-modify-write of a shared store file; plain readers never take it, so a
// store is still never locked for them. When the folder cannot be opened the
// lock is simply not held (the write itself will then report the problem).
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace lirn::bridge
