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
#include "workspace_index/store.h"
#include "workspace_index/unicode.h"
#include "workspace_index/vocabulary.h"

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

namespace {

// The walk found the file with the time and size its stored row has.
bool unchanged_since_stored(const std::unordered_map<std::string, IndexedFileStat>& stored,
                            const WalkedDocument& doc) {
  auto it = stored.find(doc.relative_path);
  if (it == stored.end()) return false;
  const auto walked_mtime =
      doc.mtime ? std::optional<std::int64_t>(static_cast<std::int64_t>(*doc.mtime)) : std::nullopt;
  return it->second.mtime_ms == walked_mtime &&
         it->second.size == static_cast<std::int64_t>(doc.size);
}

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

std::expected<std::string, IndexError> canonicalize(std::string_view path) {
  std::string text(path);
  char* resolved = ::realpath(text.c_str(), nullptr);
  if (!resolved) return std::unexpected(IndexError::io(describe_errno(errno)));
  std::string out(resolved);
  std::free(resolved);
  return out;
}

bool is_within(std::string_view path, std::string_view root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path == root ||
         (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

std::optional<std::int64_t> mtime_ms_of(const struct stat& st) {
  auto ms = unix_ms_from_timespec(st.st_mtim);
  if (!ms) return std::nullopt;
  return static_cast<std::int64_t>(*ms);
}

std::string_view last_segment(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Changes of more documents than this drop the kept vocabulary.
constexpr std::size_t kMaxVocabularyUpdateDocuments = 256;

// The document at `rel` and every document below it as a folder.
IndexResult<std::vector<std::int64_t>> documents_at_or_under(Connection& conn,
                                                             std::string_view rel) {
  std::vector<std::int64_t> ids;
  auto own = find_document_id(conn, rel);
  if (!own) return std::unexpected(own.error());
  if (*own) ids.push_back(**own);
  auto under = list_documents_under(conn, rel);
  if (!under) return std::unexpected(under.error());
  for (const auto& [id, path] : *under) ids.push_back(id);
  return ids;
}

}  // namespace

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

WorkspaceIndexManager::WorkspaceIndexManager(ManagerOptions options)
    : options_(std::move(options)) {}
WorkspaceIndexManager::~WorkspaceIndexManager() {
  std::lock_guard lock(index_mutex_);
  release_active();
}

bool WorkspaceIndexManager::is_cancelled(std::uint64_t generation) const {
  // Closed, or replaced by a newer open that has drawn its number and will
  // drop this index as soon as it holds the lock.
  return generation <= closed_through_.load() || generation < generation_counter_.load();
}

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

void WorkspaceIndexManager::release_active() {
  if (active_ && active_->writer) {
    drop_readers();
    checkpoint_and_truncate(active_->writer);
  }
  active_.reset();
}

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
    std::uint64_t drawn = generation_counter_.load();
    if (drawn > closed_through_.load()) closed_through_.store(drawn);
    snapshot_.reset();
    status_.reset();
  }
  // Release the writer now when no operation holds the index; otherwise the
  // running one stops at its next step and the next lock holder drops it.
  std::unique_lock lock(index_mutex_, std::try_to_lock);
  if (lock.owns_lock()) release_active();
  drop_readers();
  std::lock_guard vocabulary_lock(vocabulary_mutex_);
  vocabulary_ = {};
  lengths_ = {};
}

IndexStatus WorkspaceIndexManager::open_workspace_index(const std::filesystem::path& cache_dir,
                                                        std::string_view workspace_text) {
  const std::uint64_t generation = ++generation_counter_;
  const std::string workspace(trim_trailing_slashes(workspace_text));
  IndexLock lock(*this);
  release_active();
  publish_read_snapshot(nullptr);
  drop_readers();

  auto attempt = [&]() -> std::expected<std::unique_ptr<ActiveIndex>, IndexError> {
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
    active->state = opened->build_complete ? IndexState::updating : IndexState::building;
    return active;
  };

  auto result = attempt();
  if (!result) {
    const IndexError& e = result.error();
    std::string reason =
        (e.kind == IndexError::Kind::Store && e.store.kind == StoreError::Kind::MissingCapability)
            ? e.store.message
            : format_index_error(e);
    return IndexStatus{workspace, generation, 0, IndexState::degraded, 0, std::move(reason), {}};
  }
  prune_stale_index_files(cache_dir / "workspace-index", (*result)->index_file);
  IndexStatus status = active_status(**result);
  if (!is_cancelled(generation)) {
    active_ = std::move(*result);
    publish_read_snapshot(active_.get());
  }
  return status;
}

void WorkspaceIndexManager::prune_stale_index_files(const std::filesystem::path& dir,
                                                    const std::filesystem::path& keep) {
  DIR* listing = ::opendir(dir.c_str());
  if (!listing) return;
  const auto now = std::chrono::system_clock::now();
  while (dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.substr(dot + 1) != "db") continue;
    const auto path = dir / std::string(name);
    if (path == keep) continue;
    struct stat st {};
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

bool WorkspaceIndexManager::damage_pending() const {
  std::lock_guard lock(damage_mutex_);
  return damaged_file_.has_value();
}

void WorkspaceIndexManager::note_damage(const std::filesystem::path& file,
                                        const IndexError& error) {
  if (!is_index_damage(error)) return;
  drop_readers();
  std::lock_guard lock(damage_mutex_);
  if (damaged_file_ == file) return;
  damaged_file_ = file;
  log_line("workspace index damaged, recreating it: " + format_index_error(error));
}

bool WorkspaceIndexManager::take_damage(const std::filesystem::path& file) {
  std::lock_guard lock(damage_mutex_);
  if (damaged_file_ != file) return false;
  damaged_file_.reset();
  return true;
}

std::expected<void, IndexError> WorkspaceIndexManager::recreate_locked(ActiveIndex& active) {
  active.writer = Connection{};
  drop_readers();
  if (auto removed = remove_index_files(active.index_file); !removed) {
    return std::unexpected(IndexError::io(removed.error().message));
  }
  auto opened = open_index_schema(active.index_file, utf8_lossy(active.canonical_root.string()));
  if (!opened) return std::unexpected(IndexError::from_store(opened.error()));
  active.writer = std::move(opened->writer);
  ++active.content_version;
  advance_status(active, IndexState::building, 0);
  publish_read_snapshot(&active);
  return {};
}

std::expected<IndexStatus, IndexError> WorkspaceIndexManager::reconcile_workspace_index(
    std::string_view workspace, const ProgressSink& on_progress) {
  for (bool retried = false;;) {
    // What the walk needs, under the lock only for a moment: the walk itself
    // reads only the file system, so saves go on beside it.
    struct Start {
      std::uint64_t generation = 0;
      std::filesystem::path root;
      std::string workspace;
      bool first_build = false;
      std::uint64_t version = 0;
    };
    std::optional<IndexStatus> running;
    auto start = with_active(workspace, [&](ActiveIndex& active) -> IndexResult<Start> {
      if (take_damage(active.index_file))
        if (auto r = recreate_locked(active); !r) return std::unexpected(r.error());
      if (active.reconcile_running) {
        // The running one walks again when it is done.
        active.reconcile_wanted = true;
        running = active_status(active);
        return Start{};
      }
      active.reconcile_running = true;
      active.reconcile_wanted = false;
      return Start{active.generation, active.canonical_root, active.workspace,
                   active.state == IndexState::building, active.content_version};
    });
    if (!start) return std::unexpected(start.error());
    if (running) return *running;

    const std::uint64_t generation = start->generation;
    const auto stopped = [&] { return is_cancelled(generation); };
    auto result = [&]() -> std::expected<IndexStatus, IndexError> {
      WalkOptions walk = options_.walk;
      walk.should_stop = stopped;
      std::vector<WalkedDocument> walked;
      walk_index_documents(start->root, start->workspace, "", 0, walked, walk);
      if (stopped()) return std::unexpected(IndexError::stale_generation());
      if (start->first_build)
        return build_in_batches(workspace, generation, std::move(walked), on_progress);
      return with_active(workspace, [&](ActiveIndex& active) {
        if (active.generation != generation)
          return std::expected<IndexStatus, IndexError>(
              std::unexpected(IndexError::stale_generation()));
        return reconcile_locked(active, walked, start->version);
      });
    }();

    bool again = false;
    (void)with_active(workspace, [&](ActiveIndex& active) -> IndexResult<bool> {
      if (active.generation != generation) return false;
      active.reconcile_running = false;
      if (!result && is_index_damage(result.error()) && !retried) {
        log_line("workspace index damaged, recreating it: " + format_index_error(result.error()));
        if (auto r = recreate_locked(active); !r) {
          result = std::unexpected(r.error());
          return false;
        }
        retried = again = true;
        return true;
      }
      if (!result && result.error().kind != IndexError::Kind::StaleGeneration &&
          active.state == IndexState::building) {
        // A first build that fails must not leave the index silently unsearchable.
        active.state = IndexState::degraded;
        active.progress.reset();
        active.degraded_reason = format_index_error(result.error());
      }
      if (result && active.reconcile_wanted) again = true;
      return true;
    });
    if (!again) return result;
  }
}

// A first build: the walked documents that are not stored yet (all of them
// in a fresh file; the rest of a build cut short), written in batches of
// about a second, each committed on its own and the lock let go between
// them, so searches see the documents so far and saves go through.
std::expected<IndexStatus, IndexError> WorkspaceIndexManager::build_in_batches(
    std::string_view workspace, std::uint64_t generation, std::vector<WalkedDocument> walked,
    const ProgressSink& on_progress) {
  const auto stopped = [&] { return is_cancelled(generation); };
  const auto stale = [] {
    return std::expected<IndexStatus, IndexError>(std::unexpected(IndexError::stale_generation()));
  };
  std::unordered_map<std::string, IndexedFileStat> stored;
  std::uint64_t version = 0;
  if (auto r = with_active(workspace,
                           [&](ActiveIndex& active) -> IndexResult<bool> {
                             if (active.generation != generation)
                               return std::unexpected(IndexError::stale_generation());
                             auto listed = list_indexed_documents(active.writer);
                             if (!listed) return std::unexpected(listed.error());
                             stored = std::move(*listed);
                             version = active.content_version;
                             active.progress = BuildProgress{0, walked.size()};
                             return true;
                           });
      !r)
    return std::unexpected(r.error());

  std::unordered_set<std::string> seen;
  seen.reserve(walked.size());
  std::vector<WalkedDocument> todo;
  for (auto& doc : walked) {
    seen.insert(doc.relative_path);
    if (unchanged_since_stored(stored, doc)) continue;
    todo.push_back(std::move(doc));
  }
  const std::uint64_t skipped = walked.size() - todo.size();
  const std::uint64_t total = walked.size();
  walked.clear();
  bool careful = !stored.empty();
  BulkFill fill(std::move(todo));
  for (unsigned batch = 0; !fill.finished(); ++batch) {
    auto step =
        with_active(workspace, [&](ActiveIndex& active) -> std::expected<IndexStatus, IndexError> {
          if (active.generation != generation) return stale();
          Connection& db = active.writer;
          // Another change wrote between two batches: its paths may be ours.
          if (active.content_version != version) careful = true;
          const bool bulk = begin_bulk_build(db).has_value();
          const auto deadline =
              std::chrono::steady_clock::now() + std::chrono::milliseconds(batch == 0 ? 250 : 1000);
          // Ends early for an operation waiting for the lock (ours is one).
          std::size_t in_batch = 0;
          const auto full = [&] {
            // A set batch size is the only cut, so a slow machine makes the same batches.
            if (options_.build_batch_documents) return ++in_batch >= options_.build_batch_documents;
            return lock_wanted_.load() > 1 || std::chrono::steady_clock::now() >= deadline;
          };
          auto written =
              in_transaction<bool>(db, [&] { return fill.fill_batch(db, careful, stopped, full); });
          if (bulk) end_bulk_build(db);
          if (!written) return std::unexpected(written.error());
          // The kept vocabulary stays: searches meanwhile decide when to read
          // it again (see cached_vocabulary).
          if (*written) ++active.content_version;
          version = active.content_version;
          auto count = count_documents(db);
          if (!count) return std::unexpected(count.error());
          active.document_count = *count;
          active.progress = BuildProgress{skipped + fill.done(), total};
          return active_status(active);
        });
    if (!step) return std::unexpected(step.error());
    if (on_progress && !fill.finished()) on_progress(*step);
  }

  return with_active(workspace, [&](ActiveIndex& active) -> std::expected<IndexStatus, IndexError> {
    if (active.generation != generation) return stale();
    Connection& db = active.writer;
    auto removed =
        in_transaction<bool>(db, [&] { return remove_unseen_rows(active, stored, seen, version); });
    if (!removed) return std::unexpected(removed.error());
    if (*removed) ++active.content_version;
    if (auto r = meta_set(db, "build_complete", "true"); !r)
      return std::unexpected(IndexError::from_store(r.error()));
    auto count = count_documents(db);
    if (!count) return std::unexpected(count.error());
    active.progress.reset();
    drop_vocabulary_after_reconcile(active);
    advance_status(active, IndexState::ready, *count);
    release_bulk_memory(db);
    checkpoint_and_truncate(db);
    return active_status(active);
  });
}

// Removes the stored documents the walk did not find, inside the caller's
// transaction. When another change wrote since the walk began, a document
// whose file is there now with another time than stored is one that change
// wrote after the walk passed: kept.
IndexResult<bool> WorkspaceIndexManager::remove_unseen_rows(
    ActiveIndex& active, const std::unordered_map<std::string, IndexedFileStat>& stored,
    const std::unordered_set<std::string>& seen, std::uint64_t walk_version) {
  const bool written_since = active.content_version != walk_version;
  const std::uint64_t generation = active.generation;
  bool removed = false;
  {
    for (const auto& [rel_path, st] : stored) {
      if (seen.contains(rel_path)) continue;
      if (is_cancelled(generation)) return std::unexpected(IndexError::stale_generation());
      if (written_since) {
        struct stat now {};
        const auto path = active.canonical_root / rel_path;
        if (::lstat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode) && st.mtime_ms &&
            mtime_ms_of(now) != st.mtime_ms)
          continue;
      }
      auto r = delete_document_rows(active.writer, rel_path);
      if (!r) return std::unexpected(r.error());
      removed |= *r;
    }
  }
  return removed;
}

std::expected<IndexStatus, IndexError> WorkspaceIndexManager::reconcile_locked(
    ActiveIndex& active, const std::vector<WalkedDocument>& walked, std::uint64_t walk_version) {
  const std::uint64_t generation = active.generation;
  const auto stopped = [&] { return is_cancelled(generation); };
  auto stored = list_indexed_documents(active.writer);
  if (!stored) return std::unexpected(stored.error());
  Connection& db = active.writer;
  std::unordered_set<std::string> seen;
  seen.reserve(walked.size());
  bool changed = false;
  auto rewritten = in_transaction<bool>(db, [&]() -> IndexResult<bool> {
    for (const auto& doc : walked) {
      if (stopped()) return std::unexpected(IndexError::stale_generation());
      seen.insert(doc.relative_path);
      if (unchanged_since_stored(*stored, doc)) continue;
      auto upsert = read_walked_document(doc);
      if (!upsert) continue;
      auto r = upsert_document_rows(db, *upsert);
      if (!r) return r;
      changed |= *r;
    }
    auto removed = remove_unseen_rows(active, *stored, seen, walk_version);
    if (!removed) return removed;
    changed |= *removed;
    return changed;
  });
  if (!rewritten) return std::unexpected(rewritten.error());
  if (changed) {
    ++active.content_version;
    drop_vocabulary_after_reconcile(active);
  }
  if (auto r = meta_set(db, "build_complete", "true"); !r)
    return std::unexpected(IndexError::from_store(r.error()));
  auto count = count_documents(db);
  if (!count) return std::unexpected(count.error());
  if (changed || active.state != IndexState::ready)
    advance_status(active, IndexState::ready, *count);
  if (changed) checkpoint_and_truncate(db);
  return active_status(active);
}

std::expected<std::string, IndexError> relative_document_path(std::string_view root,
                                                              std::string_view path) {
  if (path.find('\0') != std::string_view::npos)
    return std::unexpected(IndexError::invalid_path("NUL byte"));
  std::string prefix(trim_trailing_slashes(root));
  prefix += '/';
  if (!path.starts_with(prefix))
    return std::unexpected(IndexError::invalid_path("outside the active workspace"));
  if (path.size() == prefix.size())
    return std::unexpected(IndexError::invalid_path("empty relative path"));
  std::string_view rest = path.substr(prefix.size());
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = rest.find('/', start);
    std::string_view piece = rest.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (piece.empty() || piece == "." || piece == "..") {
      return std::unexpected(IndexError::invalid_path("traversal segment"));
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return std::string(rest);
}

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
    const bool have_stat = ::lstat(path_text.c_str(), &st) == 0;
    if (have_stat && S_ISLNK(st.st_mode))
      return std::unexpected(IndexError::invalid_path("symlinked document"));
    if (have_stat) doc.mtime_ms = mtime_ms_of(st);
    if (content) {
      doc.body = std::string(*content);
    } else {
      auto canonical = canonicalize(path);
      if (!canonical) return active_status(active);
      if (!is_within(*canonical, active.canonical_root.string())) {
        return std::unexpected(IndexError::invalid_path("path escapes the workspace via symlink"));
      }
      auto bytes = read_whole_file(path_text);
      if (!bytes) return active_status(active);
      doc.body = utf8_lossy(*bytes);
    }
    doc.size = have_stat ? static_cast<std::int64_t>(st.st_size)
                         : static_cast<std::int64_t>(doc.body.size());
    const auto ids = [&]() -> IndexResult<std::vector<std::int64_t>> {
      auto id = find_document_id(active.writer, doc.rel_path);
      if (!id) return std::unexpected(id.error());
      return *id ? std::vector<std::int64_t>{**id} : std::vector<std::int64_t>{};
    };
    auto rewritten = write_keeping_vocabulary(active, ids, [&] {
      auto r = upsert_document(active.writer, doc);
      if (r && *r) ++active.content_version;
      return r;
    });
    if (!rewritten) return std::unexpected(rewritten.error());
    if (*rewritten) {
      auto count = count_documents(active.writer);
      if (!count) return std::unexpected(count.error());
      advance_status(active, IndexState::ready, *count);
    }
    return active_status(active);
  });
}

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
  options.vocabulary = [&](Connection& conn) { return cached_vocabulary(*snapshot, conn); };
  // During a first build the kept vocabulary may lag the batches.
  options.vocabulary_current = !snapshot->building;
  // An idle writer serves the search: a commit by another connection throws
  // away a reader's whole page cache, while the writer keeps its own pages
  // and those of earlier searches, so the first search after a change costs
  // what any other does. A busy writer is never waited for.
  {
    std::unique_lock<RankedMutex> lock;
    if (lock_wanted_.load() == 0) lock = std::unique_lock(index_mutex_, std::try_to_lock);
    // Read again under the lock: the writer may hold a change committed
    // since, and the kept vocabulary is labelled with what the search saw.
    if (lock.owns_lock()) {
      snapshot = read_snapshot(workspace);
      if (active_ && is_cancelled(active_->generation)) release_active();
    }
    if (lock.owns_lock() && snapshot && snapshot->searchable && active_ &&
        active_->generation == snapshot->generation &&
        active_->index_file == snapshot->index_file && active_->writer &&
        !active_->writer.in_transaction()) {
      ActiveIndex& active = *active_;
      auto hits = [&]() -> std::expected<std::vector<SearchHit>, IndexError> {
        // Room for the position lists of frequent words, as a kept reader has.
        if (auto r = active.writer.exec("PRAGMA cache_size = -32768;"); !r)
          return std::unexpected(IndexError::sqlite(r.error()));
        const auto lengths = kept_lengths(active);
        options.lengths = lengths.get();
        return search_index(active.writer, snapshot->workspace, query, limit, options);
      }();
      if (!hits) note_damage(snapshot->index_file, hits.error());
      // A close during the search could not let go of the writer; it goes now.
      if (is_cancelled(active.generation)) release_active();
      return hits;
    }
  }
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
  give_back_reader(std::move(*reader));
  return hits;
}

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

template <typename Ids, typename Op>
auto WorkspaceIndexManager::write_keeping_vocabulary(ActiveIndex& active, Ids&& ids, Op&& op)
    -> decltype(op()) {
  // Held across the write, so no search loads the vocabulary between the
  // commit and the update and so counts the change twice.
  std::lock_guard lock(vocabulary_mutex_);
  const std::uint64_t version = active.content_version;
  // A vocabulary labelled with the current version holds exactly the
  // committed content; any other is stale and goes. The document lengths
  // likewise.
  bool keep = vocabulary_.vocabulary && vocabulary_.index_file == active.index_file &&
              vocabulary_.generation == active.generation && vocabulary_.content_version == version;
  bool keep_lengths = lengths_.lengths && lengths_.index_file == active.index_file &&
                      lengths_.generation == active.generation &&
                      lengths_.content_version == version;
  std::vector<std::int64_t> before_ids;
  std::vector<std::pair<std::int64_t, TermSet>> before;
  if (keep || keep_lengths) {
    auto listed = ids();
    // Reading every term of a large folder would hold searches up for longer
    // than reading the vocabulary afresh once.
    if (!listed || listed->size() > kMaxVocabularyUpdateDocuments) {
      keep = keep_lengths = false;
    } else {
      before_ids = std::move(*listed);
    }
  }
  if (keep) {
    for (std::int64_t id : before_ids) {
      auto terms = stored_document_terms(active.writer, id);
      if (!terms) {
        keep = false;
        break;
      }
      before.emplace_back(id, std::move(*terms));
    }
  }
  if (!keep) vocabulary_ = {};
  if (!keep_lengths) lengths_ = {};

  auto result = op();
  if ((!keep && !keep_lengths) || active.content_version == version) return result;

  auto listed = ids();
  if (keep_lengths) {
    std::vector<std::int64_t> changed = before_ids;
    if (listed) changed.insert(changed.end(), listed->begin(), listed->end());
    if (lengths_.lengths.use_count() > 1)
      lengths_.lengths = std::make_shared<DocumentLengths>(*lengths_.lengths);
    if (listed && refresh_document_lengths(active.writer, *lengths_.lengths, changed))
      lengths_.content_version = active.content_version;
    else
      lengths_ = {};
  }
  if (!keep) return result;

  const auto give_up = [&](const std::string& why) {
    log_line("workspace index: kept vocabulary dropped after a change: " + why);
    vocabulary_ = {};
    return result;
  };
  TermCountChanges changes;
  std::unordered_set<std::int64_t> seen;
  for (const auto& [id, terms] : before) {
    seen.insert(id);
    auto after = stored_document_terms(active.writer, id);
    if (!after) return give_up(after.error().message);
    add_term_changes(changes, terms, *after);
  }
  if (!listed) return give_up(format_index_error(listed.error()));
  for (std::int64_t id : *listed) {
    if (seen.contains(id)) continue;
    auto after = stored_document_terms(active.writer, id);
    if (!after) return give_up(after.error().message);
    add_term_changes(changes, {}, *after);
  }
  // Searches may still hold this one; they keep their copy.
  if (vocabulary_.vocabulary.use_count() > 1)
    vocabulary_.vocabulary = std::make_shared<Vocabulary>(*vocabulary_.vocabulary);
  apply_term_changes(*vocabulary_.vocabulary, changes);
  vocabulary_.content_version = active.content_version;
  return result;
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
