#include "bridge/records/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "common/atomic_file.h"

namespace lirn::bridge {

FolderLock::FolderLock(const std::filesystem::path& folder) {
  // A folder made here is the application data directory: 0700, as for the
  // secret files it will hold.
  (void)create_directory_tree(folder, 0700);
  const std::string name = folder.empty() ? std::string(".") : folder.string();
  fd_ = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace lirn::bridge
