#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <unordered_set>

#include "common/log.h"
#include "common/time.h"
#include "workspace_index/bulk_build.h"
#include "workspace_index/index_db.h"
#include "workspace_index/manager.h"
#include "workspace_index/manager_internals.h"
#include "workspace_index/store.h"
#include "workspace_index/unicode.h"
#include "workspace_index/vocabulary.h"

namespace lirn::workspace_index {
namespace {

// A hold on a kept vocabulary or set of lengths. A writer changes a kept
// value in place when nobody else holds it (use_count() == 1, read under
// vocabulary_mutex_); that count orders nothing by itself, so a hold is let
// go under the same mutex, and everything its holder read comes before the
// writer's change.
template <typename T>
std::shared_ptr<const T> hold_under(RankedMutex& mutex, const std::shared_ptr<T>& kept) {
  if (!kept) return nullptr;
  struct Hold {
    Hold(RankedMutex& m, std::shared_ptr<T> h) : mutex(m), held(std::move(h)) {}
    Hold(const Hold&) = delete;
    ~Hold() {
      std::lock_guard lock(mutex);
      held.reset();
    }
    RankedMutex& mutex;
    std::shared_ptr<T> held;
  };
  auto hold = std::make_shared<Hold>(mutex, kept);
  return std::shared_ptr<const T>(hold, kept.get());
}

}  // namespace

std::expected<std::shared_ptr<const Vocabulary>, SqliteFailure>
WorkspaceIndexManager::cached_vocabulary(const ReadSnapshot& snapshot, Connection& reader) {
  // Held while loading, so concurrent searches wait for one scan instead of
  // each running their own.
  std::lock_guard lock(vocabulary_mutex_);
  // A kept vocabulary newer than the snapshot is that of content this reader
  // sees as well.
  const bool same_index = vocabulary_.vocabulary && vocabulary_.index_file == snapshot.index_file &&
                          vocabulary_.generation == snapshot.generation;
  if (same_index && vocabulary_.content_version >= snapshot.content_version)
    return hold_under(vocabulary_mutex_, vocabulary_.vocabulary);
  // While a first build commits a batch a second, reading the vocabulary
  // again for each would keep searches waiting on the scan; its results are
  // partial anyway. It is read again once the build has about doubled since.
  if (same_index && snapshot.building && snapshot.content_version < 2 * vocabulary_.content_version)
    return hold_under(vocabulary_mutex_, vocabulary_.vocabulary);
  vocabulary_ = {};
  auto loaded = load_vocabulary(reader);
  if (!loaded) return std::unexpected(loaded.error());
  ++vocabulary_loads_;
  vocabulary_ = {snapshot.index_file, snapshot.generation, snapshot.content_version,
                 std::make_shared<Vocabulary>(std::move(*loaded))};
  return hold_under(vocabulary_mutex_, vocabulary_.vocabulary);
}

std::shared_ptr<const DocumentLengths> WorkspaceIndexManager::kept_lengths(ActiveIndex& active) {
  std::lock_guard lock(vocabulary_mutex_);
  if (!lengths_.lengths || lengths_.index_file != active.index_file ||
      lengths_.generation != active.generation ||
      lengths_.content_version != active.content_version) {
    lengths_ = {};
    // Without them the ranks are the same, read row by row.
    auto loaded = load_document_lengths(active.writer);
    if (!loaded) return nullptr;
    lengths_ = {active.index_file, active.generation, active.content_version,
                std::make_shared<DocumentLengths>(std::move(*loaded))};
  }
  return hold_under(vocabulary_mutex_, lengths_.lengths);
}

void WorkspaceIndexManager::drop_vocabulary_after_reconcile(const ActiveIndex&) {
  std::lock_guard lock(vocabulary_mutex_);
  vocabulary_ = {};
  lengths_ = {};
}

std::shared_ptr<const Vocabulary> WorkspaceIndexManager::kept_vocabulary() const {
  std::lock_guard lock(vocabulary_mutex_);
  return hold_under(vocabulary_mutex_, vocabulary_.vocabulary);
}

std::uint64_t WorkspaceIndexManager::vocabulary_loads() const {
  std::lock_guard lock(vocabulary_mutex_);
  return vocabulary_loads_;
}

}  // namespace lirn::workspace_index
