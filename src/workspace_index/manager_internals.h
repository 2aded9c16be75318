#pragma once

// The manager's own parts shared by its files: the open index, the index
// lock and the way every operation reaches the open index under it.

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "common/time.h"
#include "workspace_index/manager.h"

namespace lirn::workspace_index {

struct WorkspaceIndexManager::ActiveIndex {
  std::string workspace;
  std::filesystem::path canonical_root;
  std::filesystem::path index_file;
  std::optional<std::string> degraded_reason;
  Connection writer;
  std::uint64_t generation = 0;
  std::uint64_t revision = 0;
  std::uint64_t document_count = 0;
  IndexState state = IndexState::building;
  std::uint64_t content_version = 0;
  std::optional<BuildProgress> progress;  // while a first build runs
  bool reconcile_running = false;
  bool reconcile_wanted = false;
};

inline std::optional<std::int64_t> mtime_ms_of(const struct stat& st) {
  auto ms = unix_ms_from_timespec(st.st_mtim);
  if (!ms) return std::nullopt;
  return static_cast<std::int64_t>(*ms);
}

// Holds the index lock; on taking it, lets go of an index whose generation
// was closed meanwhile.
class WorkspaceIndexManager::IndexLock {
 public:
  explicit IndexLock(WorkspaceIndexManager& m) : waiting_(m), lock_(m.index_mutex_) {
    if (m.active_ && m.is_cancelled(m.active_->generation)) m.release_active();
  }

 private:
  // Counted while waiting for the lock and holding it, so searches leave the
  // writer to an operation that wants it instead of keeping it from it.
  struct Waiting {
    explicit Waiting(WorkspaceIndexManager& m) : count(m.lock_wanted_) { ++count; }
    ~Waiting() { --count; }
    std::atomic<std::uint32_t>& count;
  } waiting_;
  std::unique_lock<RankedMutex> lock_;
};

template <typename Fn>
auto WorkspaceIndexManager::with_active(std::string_view workspace, Fn&& fn)
    -> decltype(fn(std::declval<ActiveIndex&>())) {
  IndexLock lock(*this);
  if (!active_ || trim_trailing_slashes(workspace) != active_->workspace) {
    return std::unexpected(IndexError::stale_generation());
  }
  auto result = fn(*active_);
  if (!result) note_damage(active_->index_file, result.error());
  if (is_cancelled(active_->generation)) release_active();
  publish_read_snapshot(active_.get());
  return result;
}

}  // namespace lirn::workspace_index
