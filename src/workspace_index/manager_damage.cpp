/*
 * Keeps a note of the one index file last found damaged and swaps such a file for an empty index.
 * A failed operation leaves the note; a later reconcile takes it and, under the index lock, has
 * the file recreated, which puts the index back in the building state.
 */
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

bool WorkspaceIndexManager::damage_pending() const {
  std::lock_guard lock(damage_mutex_);
  return damaged_file_.has_value();
}

void WorkspaceIndexManager::note_damage(const std::filesystem::path& file,
                                        const IndexError& error) {
  if (!is_index_damage(error)) return;
  // Done before the damage lock is taken, as two locks of rank 1 are never held at once.
  drop_readers();
  std::lock_guard lock(damage_mutex_);
  if (damaged_file_ == file) return;
  damaged_file_ = file;
  log_line("workspace index damaged, recreating it: " + format_index_error(error));
}

bool WorkspaceIndexManager::take_damage(const std::filesystem::path& file) {
  std::lock_guard lock(damage_mutex_);
  // A note about another file stays, and so does an empty note.
  if (damaged_file_ != file) return false;
  damaged_file_.reset();
  return true;
}

std::expected<void, IndexError> WorkspaceIndexManager::recreate_locked(ActiveIndex& active) {
  // Writer and pooled readers are closed before the files go, so none keeps serving the removed
  // index.
  active.writer = Connection{};
  drop_readers();
  if (auto removed = remove_index_files(active.index_file); !removed) {
    return std::unexpected(IndexError::io(removed.error().message));
  }
  auto opened = open_index_schema(active.index_file, utf8_lossy(active.canonical_root.string()));
  if (!opened) return std::unexpected(IndexError::from_store(opened.error()));
  active.writer = std::move(opened->writer);
  // The generation stays the same, so the raised version is what marks the old rows as gone.
  ++active.content_version;
  advance_status(active, IndexState::building, 0);
  publish_read_snapshot(&active);
  return {};
}

}  // namespace lirn::workspace_index
