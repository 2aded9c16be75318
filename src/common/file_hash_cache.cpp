/*
 * Keeps file hashes in a bounded vector that is searched linearly under one mutex. find matches
 * the whole identity and marks the entry as used; remember stores a hash only for a settled file,
 * and the use marks decide which entry gives way when the vector is full.
 */
#include "common/file_hash_cache.h"

#include <time.h>

#include <algorithm>

namespace lirn {
namespace {

std::int64_t to_ns(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

FileIdentity file_identity(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_size), to_ns(st.st_mtim), to_ns(st.st_ctim)};
}

std::int64_t file_clock_now_ns() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return to_ns(now);
}

// At least one slot is needed: with none, eviction in remember would write through the end
// iterator of an empty vector.
FileHashCache::FileHashCache(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {
  entries_.reserve(capacity_);
}

std::optional<std::string> FileHashCache::find(const FileIdentity& identity) {
  std::lock_guard lock(mutex_);
  for (auto& entry : entries_) {
    if (entry.identity == identity) {
      // A counter, not wall time, orders the uses: the smallest value is the least recent.
      entry.used = ++clock_;
      return entry.hash;
    }
  }
  return std::nullopt;
}

// With now_ns at 10 s, a change time of 8 s is refused and one of exactly 7 s is accepted.
void FileHashCache::remember(const FileIdentity& identity, std::string hash, std::int64_t now_ns) {
  // A change time ahead of the clock (set back since) is never settled.
  if (identity.ctime_ns > now_ns || now_ns - identity.ctime_ns < kSettledNs) return;
  std::lock_guard lock(mutex_);
  // Matches device and inode alone, so a changed file replaces its stale entry instead of taking a
  // second slot.
  auto same_file = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    return entry.identity.device == identity.device && entry.identity.inode == identity.inode;
  });
  Entry fresh{identity, std::move(hash), ++clock_};
  if (same_file != entries_.end()) {
    *same_file = std::move(fresh);
  } else if (entries_.size() < capacity_) {
    entries_.push_back(std::move(fresh));
  } else {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const Entry& a, const Entry& b) { return a.used < b.used; });
    *oldest = std::move(fresh);
  }
}

std::size_t FileHashCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace lirn
