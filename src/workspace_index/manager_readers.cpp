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

std::expected<std::vector<Backlink>, IndexError> WorkspaceIndexManager::backlinks_for_path(
    std::string_view workspace, std::string_view path, std::uint64_t limit) {
  auto snapshot = read_snapshot(workspace);
  if (!snapshot) return std::unexpected(snapshot.error());
  if (!snapshot->searchable) return std::vector<Backlink>{};
  auto rel = relative_document_path(snapshot->workspace, path);
  if (!rel) return std::unexpected(rel.error());
  auto reader = take_reader(*snapshot);
  if (!reader) {
    note_damage(snapshot->index_file, reader.error());
    return std::unexpected(reader.error());
  }
  auto links = query_backlinks(reader->conn, snapshot->workspace, *rel, limit);
  if (!links) {
    note_damage(snapshot->index_file, links.error());
    return links;
  }
  give_back_reader(std::move(*reader));
  return links;
}

std::expected<WorkspaceIndexManager::PooledReader, IndexError> WorkspaceIndexManager::take_reader(
    const ReadSnapshot& snapshot) {
  std::uint64_t epoch = 0;
  {
    std::lock_guard lock(reader_mutex_);
    epoch = reader_epoch_;
    while (!readers_.empty()) {
      PooledReader reader = std::move(readers_.back());
      readers_.pop_back();
      if (reader.epoch == epoch && reader.index_file == snapshot.index_file) return reader;
    }
  }
  auto conn = open_reader(snapshot.index_file);
  if (!conn) return std::unexpected(conn.error());
  // Ranking a frequent word reads megabytes of position lists; a kept reader
  // with room for them reads them from the file once instead of per search.
  // (A mapping of the file would too, but every commit unmaps it whole, and
  // the next search then pays for every page it had touched.)
  if (auto r = conn->exec("PRAGMA cache_size = -32768;"); !r)
    return std::unexpected(IndexError::sqlite(r.error()));
  return PooledReader{epoch, snapshot.index_file, std::move(*conn)};
}

void WorkspaceIndexManager::give_back_reader(PooledReader reader) {
  // As many as searches usually overlap; more would only hold file handles.
  constexpr std::size_t kKeptReaders = 4;
  std::lock_guard lock(reader_mutex_);
  if (reader.epoch != reader_epoch_ || readers_.size() >= kKeptReaders) return;
  readers_.push_back(std::move(reader));
}

void WorkspaceIndexManager::drop_readers() {
  std::vector<PooledReader> closing;
  {
    std::lock_guard lock(reader_mutex_);
    ++reader_epoch_;
    closing.swap(readers_);
  }
}

}  // namespace lirn::workspace_index
