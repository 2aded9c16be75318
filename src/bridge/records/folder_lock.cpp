/*
 * Takes a blocking exclusive flock on a folder or on a file inside it; both constructors create
 * the folder, open a descriptor and hand it to lock, and the destructor lets go.
 */
#include "bridge/records/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/atomic_file.h"

namespace lirn::bridge {

FolderLock::FolderLock(const std::filesystem::path& folder) {
  (void)create_directory_tree(folder, 0700);
  // Opening an empty name would fail, so an empty path means the current folder.
  const std::string name = folder.empty() ? std::string(".") : folder.string();
  lock(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

FolderLock::FolderLock(const std::filesystem::path& folder, std::string_view lock_file_name) {
  (void)create_directory_tree(folder, 0700);
  const auto path = folder / lock_file_name;
  lock(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
}

void FolderLock::lock(int fd) {
  if (fd < 0) return;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return;
    }
  }
  // Set only once the lock is held, so fd_ stays -1 after any failure.
  fd_ = fd;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace lirn::bridge
