/*
 * Brings the index in line with the files on disk. A pass claims the open index, walks the
 * workspace without the lock, then either fills a first build in batches or applies the
 * differences in one transaction. Both ways end by removing stored documents the walk did not
 * find. Since the lock is let go between steps, each later step compares the generation again, and
 * a changed content version shows that something else wrote meanwhile. The path check at the end
 * turns absolute document paths into the relative form.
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
namespace {

// The walk found the file with the time and size its stored row has.
bool unchanged_since_stored(const std::unordered_map<std::string, IndexedFileStat>& stored,
                            const WalkedDocument& doc) {
  auto it = stored.find(doc.relative_path);
  if (it == stored.end()) return false;
  // A time missing on both sides counts as equal, so the size alone then decides.
  const auto walked_mtime =
      doc.mtime ? std::optional<std::int64_t>(static_cast<std::int64_t>(*doc.mtime)) : std::nullopt;
  return it->second.mtime_ms == walked_mtime &&
         it->second.size == static_cast<std::int64_t>(doc.size);
}

}  // namespace

std::expected<IndexStatus, IndexError> WorkspaceIndexManager::reconcile_workspace_index(
    std::string_view workspace, const ProgressSink& on_progress) {
  // Another round follows recreated damage, at most once per call because of `retried`, or a
  // reconcile that was asked for during this one.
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
      // Recreating sets the state to building, so the Start made below sends this pass through the
      // batched first build.
      if (take_damage(active.index_file))
        if (auto r = recreate_locked(active); !r) return std::unexpected(r.error());
      if (active.reconcile_running) {
        // The running one walks again when it is done.
        active.reconcile_wanted = true;
        running = active_status(active);
        return Start{};
      }
      // Claims the index for this pass. The closing step further down clears the flag on success
      // and failure alike, so nothing between may return from the function.
      active.reconcile_running = true;
      active.reconcile_wanted = false;
      // The version is taken before the walk, so a later difference means a write the walk may
      // have missed.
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
      // A stopped walk can leave a partial list; going on with it would make the files it did not
      // reach look deleted.
      if (stopped()) return std::unexpected(IndexError::stale_generation());
      if (start->first_build)
        return build_in_batches(workspace, generation, std::move(walked), on_progress);
      return with_active(workspace, [&](ActiveIndex& active) {
        // The same workspace may have been closed and opened again during the walk, so a matching
        // name is not enough.
        if (active.generation != generation)
          return std::expected<IndexStatus, IndexError>(
              std::unexpected(IndexError::stale_generation()));
        return reconcile_locked(active, walked, start->version);
      });
    }();

    bool again = false;
    (void)with_active(workspace, [&](ActiveIndex& active) -> IndexResult<bool> {
      // After a reopen the flags belong to another generation and are left alone.
      if (active.generation != generation) return false;
      active.reconcile_running = false;
      // The claim is already released here, so the next round can take it again and walk afresh
      // into the new file.
      if (!result && is_index_damage(result.error()) && !retried) {
        log_line("workspace index damaged, recreating it: " + format_index_error(result.error()));
        if (auto r = recreate_locked(active); !r) {
          result = std::unexpected(r.error());
          return false;
        }
        retried = again = true;
        return true;
      }
      // A stale generation means the index was closed or replaced, which is no failed build.
      if (!result && result.error().kind != IndexError::Kind::StaleGeneration &&
          active.state == IndexState::building) {
        // A first build that fails must not leave the index silently unsearchable.
        active.state = IndexState::degraded;
        active.progress.reset();
        active.degraded_reason = format_index_error(result.error());
      }
      // The next round clears the wish when it claims the index. After a failure the wish starts
      // no further round.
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
  // Runs without the lock except inside the `with_active` steps, which is why each of them checks
  // the generation first.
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
    // Recorded before the unchanged test, so skipped documents are not taken for deleted ones at
    // the end.
    seen.insert(doc.relative_path);
    if (unchanged_since_stored(stored, doc)) continue;
    todo.push_back(std::move(doc));
  }
  // Must be taken before `walked` is cleared. With 1000 walked and 600 left to do, 400 are
  // skipped, and once 50 are written the progress reads 450 of 1000.
  const std::uint64_t skipped = walked.size() - todo.size();
  const std::uint64_t total = walked.size();
  walked.clear();
  // Rows from an earlier, interrupted build may belong to documents about to be written. Once
  // true, this stays true for the remaining batches.
  bool careful = !stored.empty();
  BulkFill fill(std::move(todo));
  for (unsigned batch = 0; !fill.finished(); ++batch) {
    auto step =
        with_active(workspace, [&](ActiveIndex& active) -> std::expected<IndexStatus, IndexError> {
          if (active.generation != generation) return stale();
          Connection& db = active.writer;
          // Another change wrote between two batches: its paths may be ours.
          if (active.content_version != version) careful = true;
          // A failure here is no error: the batch is then written with the normal settings, and
          // there is nothing to end afterwards.
          const bool bulk = begin_bulk_build(db).has_value();
          // The first batch is shorter, so the first documents become searchable sooner.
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
          // Ended before the result is looked at, so a failed batch does not leave the writer in
          // bulk mode.
          if (bulk) end_bulk_build(db);
          if (!written) return std::unexpected(written.error());
          // The kept vocabulary stays: searches meanwhile decide when to read
          // it again (see cached_vocabulary).
          if (*written) ++active.content_version;
          // Follows our own commit, so that just foreign writes stand out. If this batch moves 5
          // to 6 and a save then makes it 7, the next batch sees 7 against 6 and turns careful.
          version = active.content_version;
          auto count = count_documents(db);
          if (!count) return std::unexpected(count.error());
          active.document_count = *count;
          active.progress = BuildProgress{skipped + fill.done(), total};
          return active_status(active);
        });
    if (!step) return std::unexpected(step.error());
    // Called with the index lock released, so the sink does not hold up other operations. The last
    // batch is not reported, as the final status is the return value.
    if (on_progress && !fill.finished()) on_progress(*step);
  }

  return with_active(workspace, [&](ActiveIndex& active) -> std::expected<IndexStatus, IndexError> {
    if (active.generation != generation) return stale();
    Connection& db = active.writer;
    auto removed =
        in_transaction<bool>(db, [&] { return remove_unseen_rows(active, stored, seen, version); });
    if (!removed) return std::unexpected(removed.error());
    if (*removed) ++active.content_version;
    // Set after all batches and the removals are committed, so a build cut short never carries the
    // mark.
    if (auto r = meta_set(db, "build_complete", "true"); !r)
      return std::unexpected(IndexError::from_store(r.error()));
    auto count = count_documents(db);
    if (!count) return std::unexpected(count.error());
    active.progress.reset();
    // Needed even if nothing was removed, because the batches changed content without updating the
    // kept vocabulary.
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
      // The error makes the caller's transaction roll back, so a close leaves no half-done
      // removal.
      if (is_cancelled(generation)) return std::unexpected(IndexError::stale_generation());
      if (written_since) {
        struct stat now {};
        const auto path = active.canonical_root / rel_path;
        // A stored time of 1000 and a file now at 2000 keeps the row. With equal times, a missing
        // file or a symbolic link (lstat does not follow it) the row goes.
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

// Applies a finished walk to an index that is already built, within one hold of the index lock, so
// searches see either the old content or the new.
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
      // An unreadable file is skipped but already counted as seen, so its old row survives.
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
  // `changed` may have been set by writes that were rolled back, so it is used only past this
  // point.
  if (!rewritten) return std::unexpected(rewritten.error());
  if (changed) {
    ++active.content_version;
    drop_vocabulary_after_reconcile(active);
  }
  if (auto r = meta_set(db, "build_complete", "true"); !r)
    return std::unexpected(IndexError::from_store(r.error()));
  auto count = count_documents(db);
  if (!count) return std::unexpected(count.error());
  // A pass that finds nothing new on a ready index leaves its status as it was.
  if (changed || active.state != IndexState::ready)
    advance_status(active, IndexState::ready, *count);
  if (changed) checkpoint_and_truncate(db);
  return active_status(active);
}

std::expected<std::string, IndexError> relative_document_path(std::string_view root,
                                                              std::string_view path) {
  // C calls such as lstat would end the path at the NUL and so reach another file than the one
  // named.
  if (path.find('\0') != std::string_view::npos)
    return std::unexpected(IndexError::invalid_path("NUL byte"));
  std::string prefix(trim_trailing_slashes(root));
  // The slash keeps sibling folders out: with root /w, the path /work/a.md does not start with
  // /w/.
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
    // For notes/../x.md the second piece is "..", which is refused. An empty piece comes from a
    // double or trailing slash, while a name like "..a" passes.
    if (piece.empty() || piece == "." || piece == "..") {
      return std::unexpected(IndexError::invalid_path("traversal segment"));
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return std::string(rest);
}

}  // namespace lirn::workspace_index
