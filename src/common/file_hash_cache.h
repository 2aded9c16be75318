#pragma once

// Content hashes of files already hashed, keyed by the identity of the file
// that was read: device, inode, size, and the modification and change times
// in nanoseconds. Any write to a file moves its change time, but only to the
// file system's clock tick, so two writes within one tick can leave the same
// identity behind. A hash is therefore only remembered for a file whose
// change time is well in the past: a later write must then stamp a newer one.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lirn {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// From fstat of the descriptor that was read.
FileIdentity file_identity(const struct stat& st);

// Nanoseconds since the epoch on the clock file times are stamped with.
std::int64_t file_clock_now_ns();

class FileHashCache {
 public:
  // How long a file must have been unchanged before its hash is kept: past
  // the coarsest time stamps in use (whole seconds, or two for some).
  static constexpr std::int64_t kSettledNs = 3'000'000'000;

  explicit FileHashCache(std::size_t capacity);

  std::optional<std::string> find(const FileIdentity& identity);
  // Keeps the hash when the file is settled at `now_ns`; replaces whatever
  // was kept for the same file, and the least recently used entry when full.
  void remember(const FileIdentity& identity, std::string hash, std::int64_t now_ns);
  std::size_t size() const;

 private:
  struct Entry {
    FileIdentity identity;
    std::string hash;
    std::uint64_t used = 0;
  };
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::uint64_t clock_ = 0;
};

}  // namespace lirn
