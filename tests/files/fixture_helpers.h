/*
 * Small helpers that lay out directories, links, pipes and file times for the file tests.
 */
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace lirn::files::test {

inline void make_dir(const std::filesystem::path& p) { std::filesystem::create_directories(p); }

// The target comes first and need not exist, so dangling links can be made too.
inline void make_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::filesystem::create_symlink(target, link);
}

inline void make_fifo(const std::filesystem::path& p) { ::mkfifo(p.c_str(), 0600); }

// Sets the modification time of `p` to `seconds` (+ `nanos`) since the epoch.
inline void set_mtime(const std::filesystem::path& p, long long seconds, long nanos = 0) {
  // The access time is left as it is, and for a symbolic link the link itself is stamped, not its
  // target.
  struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanos}};
  ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace lirn::files::test
