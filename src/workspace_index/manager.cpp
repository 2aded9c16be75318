/*
 * Opens, updates, searches and closes the index of one workspace at a time. index_mutex_ guards
 * the active index and its writer, while snapshot_mutex_ guards a copied snapshot and status that
 * can be read without waiting for a write. Each open draws a generation number and a close marks
 * all numbers drawn so far as closed, which is how a running operation learns that its index is no
 * longer wanted. Changes to a path go through with_active and write_keeping_vocabulary; a search
 * borrows the writer when it is idle and otherwise takes a reader.
 */
#include "workspace_index/manager.h"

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
#include "workspace_index/manager_internals.h"
#include "workspace_index/manager_vocabulary_update.h"
#include "workspace_index/store.h"
#include "workspace_index/unicode.h"
#include "workspace_index/vocabulary.h"

namespace lirn::workspace_index {

namespace {

// Resolves symlinks and dot segments through realpath, so the path must exist. With a null buffer
// realpath allocates the result, which is copied and then freed here.
std::expected<std::string, IndexError> canonicalize(std::string_view path) {
  std::string text(path);
  char* resolved = ::realpath(text.c_str(), nullptr);
  if (!resolved) return std::unexpected(IndexError::io(describe_errno(errno)));
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// The character after the root must be a slash, so "/a/bc" is not within "/a/b". Root "/" needs
// its own case because in "/x" the character after it is already part of a name.
bool is_within(std::string_view path, std::string_view root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path == root ||
         (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

std::string_view last_segment(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The document at `rel` and every document below it as a folder.
IndexResult<std::vector<std::int64_t>> documents_at_or_under(Connection& conn,
                                                             std::string_view rel) {
  std::vector<std::int64_t> ids;
  auto own = find_document_id(conn, rel);
  if (!own) return std::unexpected(own.error());
  // No document at rel itself is not an error: rel may be a folder, or not indexed at all.
  if (*own) ids.push_back(**own);
  auto under = list_documents_under(conn, rel);
  if (!under) return std::unexpected(under.error());
  for (const auto& [id, path] : *under) ids.push_back(id);
  return ids;
}

}  // namespace

WorkspaceIndexManager::WorkspaceIndexManager(ManagerOptions options)
    : options_(std::move(options)) {}
// The lock is taken because release_active touches the writer, which an operation holding
// index_mutex_ may still be using.
WorkspaceIndexManager::~WorkspaceIndexManager() {
  std::lock_guard lock(index_mutex_);
  release_active();
}

// Needs no lock, so a long operation can ask between steps. Example: generation 5 is cancelled
// once a close has set closed_through_ to 5, or once another open has drawn 6.
bool WorkspaceIndexManager::is_cancelled(std::uint64_t generation) const {
  // Closed, or replaced by a newer open that has drawn its number and will
  // drop this index as soon as it holds the lock.
  return generation <= closed_through_.load() || generation < generation_counter_.load();
}

// The caller holds index_mutex_. Readers go first, since the log cannot be truncated while one of
// them holds it; the writer is closed last, with the active index.
void WorkspaceIndexManager::release_active() {
  if (active_ && active_->writer) {
    drop_readers();
    checkpoint_and_truncate(active_->writer);
  }
  active_.reset();
}

// The generation is compared under the same mutex that close holds while raising closed_through_,
// so a late publish cannot bring back a snapshot that a close has just cleared. A null index
// clears both copies.
void WorkspaceIndexManager::publish_read_snapshot(const ActiveIndex* active) {
  std::lock_guard lock(snapshot_mutex_);
  if (!active || active->generation <= closed_through_.load()) {
    snapshot_.reset();
    status_.reset();
    return;
  }
  // A first build commits as it goes: what it has written is searchable.
  snapshot_ = ReadSnapshot{
      active->index_file, active->workspace,      true, active->state == IndexState::building,
      active->generation, active->content_version};
  status_ = active_status(*active);
}

// Changes the active index alone; the published status is a copy and stays as it was until
// publish_read_snapshot runs again.
void WorkspaceIndexManager::advance_status(ActiveIndex& active, IndexState state,
                                           std::uint64_t count) {
  ++active.revision;
  // A save beside a first build leaves it building until its last batch.
  active.state = active.progress ? IndexState::building : state;
  active.document_count = count;
  active.degraded_reason.reset();
}

IndexStatus WorkspaceIndexManager::active_status(const ActiveIndex& active) {
  return IndexStatus{active.workspace,      active.generation,      active.revision, active.state,
                     active.document_count, active.degraded_reason, active.progress};
}

std::optional<IndexStatus> WorkspaceIndexManager::current_index_status() const {
  std::lock_guard lock(snapshot_mutex_);
  return status_;
}

// Returns a copy, so the caller can go on with it after the mutex is released. Trailing slashes
// are trimmed as they were on opening, so "/a/b/" finds "/a/b"; another workspace, or none open,
// gives stale_generation.
std::expected<ReadSnapshot, IndexError> WorkspaceIndexManager::read_snapshot(
    std::string_view workspace) const {
  std::lock_guard lock(snapshot_mutex_);
  if (!snapshot_ || trim_trailing_slashes(workspace) != snapshot_->workspace) {
    return std::unexpected(IndexError::stale_generation());
  }
  return *snapshot_;
}

void WorkspaceIndexManager::close_workspace_index() {
  {
    std::lock_guard lock(snapshot_mutex_);
    // Closes every number drawn so far, including that of an open still waiting for the lock: with
    // 4 drawn, 1 to 4 are closed and the next open gets 5, which is not cancelled.
    std::uint64_t drawn = generation_counter_.load();
    if (drawn > closed_through_.load()) closed_through_.store(drawn);
    snapshot_.reset();
    status_.reset();
  }
  // Release the writer now when no operation holds the index; otherwise the
  // running one stops at its next step and the next lock holder drops it.
  std::unique_lock lock(index_mutex_, std::try_to_lock);
  if (lock.owns_lock()) release_active();
  // Needed for the case where the lock was not free, since release_active, which also drops
  // readers, was then skipped.
  drop_readers();
  // Taken after index_mutex_, which may still be held here; code that took the two in the other
  // order could deadlock with this.
  std::lock_guard vocabulary_lock(vocabulary_mutex_);
  vocabulary_ = {};
  lengths_ = {};
}

// Failures come back as a degraded status, not as an error. The old index is let go before the new
// one is tried, so a failed open leaves no index active.
IndexStatus WorkspaceIndexManager::open_workspace_index(const std::filesystem::path& cache_dir,
                                                        std::string_view workspace_text) {
  // Drawn before the lock is requested: this alone makes is_cancelled true for the index in use,
  // so an operation that holds the lock can stop early instead of keeping this open waiting.
  const std::uint64_t generation = ++generation_counter_;
  const std::string workspace(trim_trailing_slashes(workspace_text));
  IndexLock lock(*this);
  release_active();
  publish_read_snapshot(nullptr);
  drop_readers();

  // Builds the new index apart from active_. An early return destroys whatever was opened up to
  // then.
  auto attempt = [&]() -> std::expected<std::unique_ptr<ActiveIndex>, IndexError> {
    // The resolved root names the database file, so two spellings of one folder through symlinks
    // share an index, while active->workspace keeps the caller's spelling for matching later
    // calls.
    auto root = canonicalize(workspace_text);
    if (!root) return std::unexpected(root.error());
    if (auto probe = options_.probe ? probe_sqlite_capabilities(*options_.probe)
                                    : probe_sqlite_capabilities();
        !probe) {
      return std::unexpected(IndexError::from_store(probe.error()));
    }
    auto file = index_db_path(cache_dir, *root);
    const auto dir = file.parent_path();
    struct stat st {};
    // stat follows links and tells whether the directory exists; lstat then tells whether that
    // last name is itself a link, which is refused before anything is written through it.
    if (::stat(dir.c_str(), &st) == 0) {
      if (::lstat(dir.c_str(), &st) != 0)
        return std::unexpected(IndexError::io(describe_errno(errno)));
      if (S_ISLNK(st.st_mode))
        return std::unexpected(IndexError::invalid_path("cache directory is a symlink"));
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(IndexError::io(describe_errno(ec.value())));
    // Owner-only: the index holds the notes' full text.
    if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0) {
      (void)::chmod(dir.c_str(), 0700);
    }
    // A failed search reports its file through note_damage. A file marked this way is deleted with
    // its companions, so that open_index_schema creates a new one; the old writer was already
    // released above.
    if (take_damage(file)) {
      if (auto removed = remove_index_files(file); !removed)
        return std::unexpected(IndexError::io(removed.error().message));
    }
    auto opened = open_index_schema(file, utf8_lossy(*root));
    if (!opened) return std::unexpected(IndexError::from_store(opened.error()));
    auto count = count_documents(opened->writer);
    if (!count) return std::unexpected(count.error());
    auto active = std::make_unique<ActiveIndex>();
    active->workspace = workspace;
    active->canonical_root = *root;
    active->index_file = file;
    active->writer = std::move(opened->writer);
    active->generation = generation;
    active->document_count = *count;
    // A file whose first build was finished starts as updating, any other as building, which the
    // published snapshot passes on to searches.
    active->state = opened->build_complete ? IndexState::updating : IndexState::building;
    return active;
  };

  auto result = attempt();
  if (!result) {
    const IndexError& e = result.error();
    // A missing SQLite capability shows its own message as the reason; other errors go through
    // format_index_error.
    std::string reason =
        (e.kind == IndexError::Kind::Store && e.store.kind == StoreError::Kind::MissingCapability)
            ? e.store.message
            : format_index_error(e);
    return IndexStatus{workspace, generation, 0, IndexState::degraded, 0, std::move(reason), {}};
  }
  prune_stale_index_files(cache_dir / "workspace-index", (*result)->index_file);
  IndexStatus status = active_status(**result);
  // A close or a newer open may have come while the file was being opened. The new index is then
  // dropped on return, and the caller still gets the status of its own generation.
  if (!is_cancelled(generation)) {
    active_ = std::move(*result);
    publish_read_snapshot(active_.get());
  }
  return status;
}

// Removes databases in dir that have not been modified for longer than kIndexFileMaxAgeSeconds,
// except the one just opened. Errors are ignored, so a file that cannot be removed does not fail
// the open.
void WorkspaceIndexManager::prune_stale_index_files(const std::filesystem::path& dir,
                                                    const std::filesystem::path& keep) {
  DIR* listing = ::opendir(dir.c_str());
  if (!listing) return;
  const auto now = std::chrono::system_clock::now();
  while (dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    auto dot = name.rfind('.');
    // Only names ending in ".db" count: "x.db-wal" has the extension "db-wal" and is passed over,
    // to be removed together with its database. A bare ".db" is skipped too.
    if (dot == std::string_view::npos || dot == 0 || name.substr(dot + 1) != "db") continue;
    const auto path = dir / std::string(name);
    if (path == keep) continue;
    struct stat st {};
    // A symlink is judged by its own times, not its target's, and an entry that has vanished since
    // it was listed is skipped.
    if (::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    if (modified > now) continue;
    if (now - modified > std::chrono::seconds(kIndexFileMaxAgeSeconds))
      (void)remove_index_files(path);
  }
  ::closedir(listing);
}

// Indexes one document, from the given content or, without it, from the file on disk. A file that
// cannot be resolved or read leaves the index as it is and returns the current status, not an
// error.
std::expected<IndexStatus, IndexError> WorkspaceIndexManager::upsert_indexed_path(
    std::string_view workspace, std::string_view path, std::optional<std::string_view> content) {
  return with_active(workspace, [&](ActiveIndex& active) -> std::expected<IndexStatus, IndexError> {
    auto rel = relative_document_path(active.workspace, path);
    if (!rel) return std::unexpected(rel.error());
    const std::string path_text(path);
    DocumentUpsert doc;
    doc.rel_path = *rel;
    doc.name = std::string(last_segment(*rel));
    struct stat st {};
    // lstat, so that a link is seen as a link. With content given, a failed lstat does not stop
    // the update; the document then keeps the default mtime_ms.
    const bool have_stat = ::lstat(path_text.c_str(), &st) == 0;
    if (have_stat && S_ISLNK(st.st_mode))
      return std::unexpected(IndexError::invalid_path("symlinked document"));
    if (have_stat) doc.mtime_ms = mtime_ms_of(st);
    if (content) {
      doc.body = std::string(*content);
    } else {
      auto canonical = canonicalize(path);
      if (!canonical) return active_status(active);
      // lstat looked at the last name only. Resolving the whole path also catches a linked folder,
      // such as "/ws/sub/a.md" where sub points outside; both sides of the comparison are resolved
      // paths.
      if (!is_within(*canonical, active.canonical_root.string())) {
        return std::unexpected(IndexError::invalid_path("path escapes the workspace via symlink"));
      }
      auto bytes = read_whole_file(path_text);
      if (!bytes) return active_status(active);
      doc.body = utf8_lossy(*bytes);
    }
    // The size is that on disk when the file could be examined, even if the body came from the
    // caller and has another length.
    doc.size = have_stat ? static_cast<std::int64_t>(st.st_size)
                         : static_cast<std::int64_t>(doc.body.size());
    // The documents the write is about to change: the one already at this path, or none if it is
    // new.
    const auto ids = [&]() -> IndexResult<std::vector<std::int64_t>> {
      auto id = find_document_id(active.writer, doc.rel_path);
      if (!id) return std::unexpected(id.error());
      return *id ? std::vector<std::int64_t>{**id} : std::vector<std::int64_t>{};
    };
    auto rewritten = write_keeping_vocabulary(active, ids, [&] {
      auto r = upsert_document(active.writer, doc);
      // Raised only when the document was really rewritten. The snapshot carries this number, and
      // the kept vocabulary is labelled from the snapshot.
      if (r && *r) ++active.content_version;
      return r;
    });
    if (!rewritten) return std::unexpected(rewritten.error());
    // An unchanged document skips the count and the new revision.
    if (*rewritten) {
      auto count = count_documents(active.writer);
      if (!count) return std::unexpected(count.error());
      advance_status(active, IndexState::ready, *count);
    }
    return active_status(active);
  });
}

// The path is not looked up on disk, so it may name a document, a folder or something already
// deleted. Both removals are tried, and finding nothing leaves the revision as it was.
std::expected<IndexStatus, IndexError> WorkspaceIndexManager::remove_indexed_path(
    std::string_view workspace, std::string_view path) {
  return with_active(workspace, [&](ActiveIndex& active) -> std::expected<IndexStatus, IndexError> {
    auto rel = relative_document_path(active.workspace, path);
    if (!rel) return std::unexpected(rel.error());
    const auto ids = [&]() -> IndexResult<std::vector<std::int64_t>> {
      return documents_at_or_under(active.writer, *rel);
    };
    auto removed = write_keeping_vocabulary(active, ids, [&]() -> IndexResult<bool> {
      auto own = remove_document(active.writer, *rel);
      if (!own) return own;
      if (*own) ++active.content_version;
      auto folder = remove_folder(active.writer, *rel);
      if (!folder) return std::unexpected(folder.error());
      if (*folder > 0) ++active.content_version;
      return *own || *folder > 0;
    });
    if (!removed) return std::unexpected(removed.error());
    if (*removed) {
      auto count = count_documents(active.writer);
      if (!count) return std::unexpected(count.error());
      advance_status(active, IndexState::ready, *count);
    }
    return active_status(active);
  });
}

// Moves a document or a whole folder by rewriting stored paths, without reading files. Both paths
// must resolve within the workspace before anything is written; if nothing was indexed at the old
// one, the status comes back unchanged.
std::expected<IndexStatus, IndexError> WorkspaceIndexManager::rename_indexed_path(
    std::string_view workspace, std::string_view old_path, std::string_view new_path) {
  return with_active(workspace, [&](ActiveIndex& active) -> std::expected<IndexStatus, IndexError> {
    auto old_rel = relative_document_path(active.workspace, old_path);
    if (!old_rel) return std::unexpected(old_rel.error());
    auto new_rel = relative_document_path(active.workspace, new_path);
    if (!new_rel) return std::unexpected(new_rel.error());
    const auto ids = [&]() -> IndexResult<std::vector<std::int64_t>> {
      return documents_at_or_under(active.writer, *old_rel);
    };
    auto moved = write_keeping_vocabulary(active, ids, [&] {
      auto r = rename_path(active.writer, *old_rel, *new_rel);
      if (r && *r > 0) ++active.content_version;
      return r;
    });
    if (!moved) return std::unexpected(moved.error());
    if (*moved > 0) {
      auto count = count_documents(active.writer);
      if (!count) return std::unexpected(count.error());
      advance_status(active, IndexState::ready, *count);
    }
    return active_status(active);
  });
}

std::expected<std::vector<SearchHit>, IndexError> WorkspaceIndexManager::search_workspace_index(
    std::string_view workspace, std::string_view query, std::uint64_t limit) {
  auto snapshot = read_snapshot(workspace);
  if (!snapshot) return std::unexpected(snapshot.error());
  if (!snapshot->searchable) return std::vector<SearchHit>{};
  SearchOptions options;
  // Captures snapshot by reference, so the vocabulary is asked for with the snapshot read again
  // under the lock below. A copy taken here could carry an older content_version than the rows
  // searched.
  options.vocabulary = [&](Connection& conn) { return cached_vocabulary(*snapshot, conn); };
  // During a first build the kept vocabulary may lag the batches.
  options.vocabulary_current = !snapshot->building;
  // An idle writer serves the search: a commit by another connection throws
  // away a reader's whole page cache, while the writer keeps its own pages
  // and those of earlier searches, so the first search after a change costs
  // what any other does. A busy writer is never waited for.
  {
    std::unique_lock<RankedMutex> lock;
    // When another thread has announced that it wants the lock, the search leaves it alone and
    // goes to a reader.
    if (lock_wanted_.load() == 0) lock = std::unique_lock(index_mutex_, std::try_to_lock);
    // Read again under the lock: the writer may hold a change committed
    // since, and the kept vocabulary is labelled with what the search saw.
    if (lock.owns_lock()) {
      snapshot = read_snapshot(workspace);
      if (active_ && is_cancelled(active_->generation)) release_active();
    }
    // The writer must belong to the very index the snapshot describes. Inside a transaction it
    // would also see its own uncommitted rows, so such a writer is passed over.
    if (lock.owns_lock() && snapshot && snapshot->searchable && active_ &&
        active_->generation == snapshot->generation &&
        active_->index_file == snapshot->index_file && active_->writer &&
        !active_->writer.in_transaction()) {
      ActiveIndex& active = *active_;
      // A negative cache_size counts KiB, so 32768 gives 32 MiB.
      auto hits = [&]() -> std::expected<std::vector<SearchHit>, IndexError> {
        // Room for the position lists of frequent words, as a kept reader has.
        if (auto r = active.writer.exec("PRAGMA cache_size = -32768;"); !r)
          return std::unexpected(IndexError::sqlite(r.error()));
        // options holds a plain pointer to the lengths, so this owner has to live until
        // search_index returns.
        const auto lengths = kept_lengths(active);
        options.lengths = lengths.get();
        return search_index(active.writer, snapshot->workspace, query, limit, options);
      }();
      if (!hits) note_damage(snapshot->index_file, hits.error());
      // A close during the search could not let go of the writer; it goes now.
      if (is_cancelled(active.generation)) release_active();
      // active refers into active_, so nothing may use it once release_active has run.
      return hits;
    }
  }
  // Reached when the writer could not serve. The snapshot may have been replaced by the second
  // read, so it is checked again before a reader is taken; index_mutex_ is no longer held from
  // here on.
  if (!snapshot) return std::unexpected(snapshot.error());
  if (!snapshot->searchable) return std::vector<SearchHit>{};
  auto reader = take_reader(*snapshot);
  if (!reader) {
    note_damage(snapshot->index_file, reader.error());
    return std::unexpected(reader.error());
  }
  auto hits = search_index(reader->conn, snapshot->workspace, query, limit, options);
  if (!hits) {
    note_damage(snapshot->index_file, hits.error());
    return hits;
  }
  // Only a reader whose search succeeded goes back to be used again; after a failure it is closed
  // on return.
  give_back_reader(std::move(*reader));
  return hits;
}

}  // namespace lirn::workspace_index
