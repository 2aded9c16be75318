#pragma once

// The one way our programs replace a note that someone may have changed
// since the writer read it (the desktop's saves, the bridge's PUT): the
// writer's check of the version on disk and the rename of its new bytes
// over the note run under one lock on that note. The lock is flock(2) on
// the note's file itself, so writers in different processes (the bridge is
// a process of its own) and threads of one process serialise alike, and a
// writer that waited always checks the file the previous one left.

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "common/file_error.h"

namespace lirn {

// Holds the write lock of the file now at a path; released on destruction.
class NoteWriteLock {
 public:
  // Blocks until no other writer holds the note at `path` (links followed).
  // not-found when nothing is there; a folder or other non-file is refused.
  static std::expected<NoteWriteLock, FileError> take(const std::filesystem::path& path);

  NoteWriteLock(NoteWriteLock&& other) noexcept;
  NoteWriteLock& operator=(NoteWriteLock&& other) noexcept;
  NoteWriteLock(const NoteWriteLock&) = delete;
  NoteWriteLock& operator=(const NoteWriteLock&) = delete;
  ~NoteWriteLock();

  // The locked file as it was when the lock was taken.
  const struct stat& locked() const { return st_; }

 private:
  friend std::expected<std::optional<struct stat>, FileError> versioned_replace(
      const std::filesystem::path&, std::string_view, const std::function<bool()>&);
  NoteWriteLock(int fd, const struct stat& st) : fd_(fd), st_(st) {}
  int fd_ = -1;
  struct stat st_ {};
};

// Under the note's lock, asks `still_base` whether the note on disk is still
// the version the new bytes were based on. When it says yes, the bytes
// replace the note atomically (a temporary sibling renamed over it, the
// note's permission bits kept) and the answer is the written file's stat,
// taken before the lock is released; when it says no, nothing is written and
// the answer is empty, and the temporary, written and synced before the
// check so the check comes just before the rename, is removed. `still_base`
// may read the note; it runs at most once.
// A note that may not be written (no write bit at all, or one the system
// would not let this user write in place) is never replaced: the error is
// of kind permission.
std::expected<std::optional<struct stat>, FileError> versioned_replace(
    const std::filesystem::path& path, std::string_view bytes,
    const std::function<bool()>& still_base);

}  // namespace lirn
