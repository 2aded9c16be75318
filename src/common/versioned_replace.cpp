#include "common/versioned_replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/atomic_file.h"

namespace lirn {

std::expected<NoteWriteLock, FileError> NoteWriteLock::take(const std::filesystem::path& path) {
  for (;;) {
    // O_NONBLOCK: opening a fifo someone put in the note's place must not hang.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::unexpected(FileError::from_errno("open", path.string(), errno));
    struct stat held {};
    if (::fstat(fd, &held) != 0) {
      int err = errno;
      ::close(fd);
      return std::unexpected(FileError::from_errno("stat", path.string(), err));
    }
    if (!S_ISREG(held.st_mode)) {
      ::close(fd);
      return std::unexpected(FileError::other(path.string() + " is not a regular file"));
    }
    int rc;
    do {
      rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      int err = errno;
      ::close(fd);
      return std::unexpected(FileError::from_errno("lock", path.string(), err));
    }
    // The writer we waited for may have renamed a new file over the one we
    // locked: then the lock that counts is on that one.
    struct stat now {};
    if (::stat(path.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
      return NoteWriteLock(fd, now);
    }
    int err = errno;
    bool gone = ::stat(path.c_str(), &now) != 0;
    ::close(fd);
    if (gone) return std::unexpected(FileError::from_errno("open", path.string(), err));
  }
}

NoteWriteLock::NoteWriteLock(NoteWriteLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), st_(other.st_) {}

NoteWriteLock& NoteWriteLock::operator=(NoteWriteLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    st_ = other.st_;
  }
  return *this;
}

NoteWriteLock::~NoteWriteLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the flock
}

namespace {

// A rename over a note needs only its folder's write permission, yet a note
// made read-only means "do not change it". Anyone is refused what the
// system refuses them (mode bits, ACLs, a read-only mount); root, whom it
// refuses nothing, is refused a note without any write bit.
std::expected<void, FileError> check_writable(const std::filesystem::path& path,
                                              const struct stat& st) {
  if ((st.st_mode & 0222) == 0) {
    return std::unexpected(FileError{FileErrorKind::permission, path.string() + " is read-only"});
  }
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    return std::unexpected(FileError::from_errno("write", path.string(), errno));
  }
  return {};
}

}  // namespace

std::expected<std::optional<struct stat>, FileError> versioned_replace(
    const std::filesystem::path& path, std::string_view bytes,
    const std::function<bool()>& still_base) {
  auto lock = NoteWriteLock::take(path);
  if (!lock) return std::unexpected(std::move(lock.error()));
  AtomicWriteOptions options;
  options.temp_name = TempNameRule::kHiddenBridgePidTmp;
  options.mode = lock->locked().st_mode & 07777;  // rename-over must not reset the note's mode
  auto writer = AtomicFileWriter::begin(path, options);
  if (!writer) return std::unexpected(std::move(writer.error()));
  if (auto wrote = writer->write(bytes); !wrote) return std::unexpected(std::move(wrote.error()));
  // The slow part (the fsync) comes before the version check: a program
  // that writes the note without our lock (another editor, a shell) is lost
  // only if it writes in the moment between the check and the rename, not
  // during a sync that takes seconds on a busy disk.
  if (auto synced = writer->sync(); !synced) return std::unexpected(std::move(synced.error()));
  // The new file is locked before it takes the note's name, so a writer that
  // comes after the rename waits for us like one that came before it.
  auto next = NoteWriteLock::take(writer->temp_path());
  if (!next) return std::unexpected(std::move(next.error()));
  if (!still_base()) return std::optional<struct stat>{};
  if (auto writable = check_writable(path, lock->locked()); !writable) {
    return std::unexpected(std::move(writable.error()));
  }
  if (auto committed = writer->commit(); !committed) {
    return std::unexpected(std::move(committed.error()));
  }
  struct stat written = next->locked();
  if (::fstat(next->fd_, &written) != 0) {
    return std::unexpected(FileError::from_errno("stat", path.string(), errno));
  }
  return std::optional<struct stat>{written};
}

}  // namespace lirn
