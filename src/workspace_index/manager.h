#pragma once

// The one owner of the workspace index in the desktop program. At most one
// workspace's index is open. Thread-safe: every operation may run on any
// thread.
//
// Locks: the index lock serialises open, build/reconcile and the path
// operations. Status, searches and backlinks never wait for it: they read a
// small snapshot (with a status copy) under its own lock, so they answer at
// once while a build runs. A search takes the index lock only when it is
// free, to run on the idle writer, whose page cache survives its own commits. Close answers at once
// too: it clears the snapshot and marks the open generations closed; a build in progress notices at
// its next step, rolls back and lets go of the index.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/ranked_mutex.h"
#include "workspace_index/errors.h"
#include "workspace_index/index_db.h"
#include "workspace_index/links.h"
#include "workspace_index/search.h"
#include "workspace_index/sqlite_connection.h"
#include "workspace_index/status.h"
#include "workspace_index/store.h"
#include "workspace_index/walk.h"

namespace lirn::workspace_index {

struct ReadSnapshot {
  std::filesystem::path index_file;
  std::string workspace;
  bool searchable = false;
  bool building = false;  // a first build is still writing
  std::uint64_t generation = 0;
  std::uint64_t content_version = 0;  // advances with every committed content change
};

struct ManagerOptions {
  WalkOptions walk;                       // caps, document test (tests shrink them)
  const ProbeBatches* probe = nullptr;    // the capability probe's SQL (tests)
  std::size_t build_batch_documents = 0;  // a first build's batches at most (tests); 0: by time
};

class WorkspaceIndexManager {
 public:
  explicit WorkspaceIndexManager(ManagerOptions options = {});
  ~WorkspaceIndexManager();
  WorkspaceIndexManager(const WorkspaceIndexManager&) = delete;
  WorkspaceIndexManager& operator=(const WorkspaceIndexManager&) = delete;

  // Never fails: a failure gives a `degraded` status and leaves no index open.
  IndexStatus open_workspace_index(const std::filesystem::path& cache_dir,
                                   std::string_view workspace);
  void close_workspace_index();
  std::optional<IndexStatus> current_index_status() const;
  std::expected<ReadSnapshot, IndexError> read_snapshot(std::string_view workspace) const;

  // Full build and reconcile against the files on disk.
  // A first build commits batches as it goes and reports each to
  // `on_progress` (the status with its progress); its searches answer from
  // what is committed. A reconcile asked for while one runs makes the running
  // one walk once more when it is done, and gives the status as it is.
  using ProgressSink = std::function<void(const IndexStatus&)>;
  std::expected<IndexStatus, IndexError> reconcile_workspace_index(
      std::string_view workspace, const ProgressSink& on_progress = {});

  std::expected<IndexStatus, IndexError> upsert_indexed_path(
      std::string_view workspace, std::string_view path, std::optional<std::string_view> content);
  std::expected<IndexStatus, IndexError> remove_indexed_path(std::string_view workspace,
                                                             std::string_view path);
  std::expected<IndexStatus, IndexError> rename_indexed_path(std::string_view workspace,
                                                             std::string_view old_path,
                                                             std::string_view new_path);
  std::expected<std::vector<SearchHit>, IndexError> search_workspace_index(
      std::string_view workspace, std::string_view query, std::uint64_t limit);
  std::expected<std::vector<Backlink>, IndexError> backlinks_for_path(std::string_view workspace,
                                                                      std::string_view path,
                                                                      std::uint64_t limit);

  // True after an operation found the index file damaged; the next
  // reconcile (or open) of that file recreates it and rebuilds it from the
  // workspace's files.
  bool damage_pending() const;

  // How many opens have begun: each draws its generation first, which stops
  // a build of an earlier one.
  std::uint64_t opens_begun() const { return generation_counter_.load(); }

  // The vocabulary kept for fuzzy search (none until a search loads it), and
  // how many times it was read whole from the index. The pointer must not
  // outlive the manager.
  std::shared_ptr<const Vocabulary> kept_vocabulary() const;
  std::uint64_t vocabulary_loads() const;

 private:
  struct ActiveIndex;
  class IndexLock;

  template <typename Fn>
  auto with_active(std::string_view workspace, Fn&& fn)
      -> decltype(fn(std::declval<ActiveIndex&>()));

  bool is_cancelled(std::uint64_t generation) const;
  void publish_read_snapshot(const ActiveIndex* active);
  static void advance_status(ActiveIndex& active, IndexState state, std::uint64_t count);
  static IndexStatus active_status(const ActiveIndex& active);
  std::expected<IndexStatus, IndexError> reconcile_locked(ActiveIndex& active,
                                                          const std::vector<WalkedDocument>& walked,
                                                          std::uint64_t walk_version);
  std::expected<IndexStatus, IndexError> build_in_batches(std::string_view workspace,
                                                          std::uint64_t generation,
                                                          std::vector<WalkedDocument> walked,
                                                          const ProgressSink& on_progress);
  std::expected<bool, IndexError> remove_unseen_rows(
      ActiveIndex& active, const std::unordered_map<std::string, IndexedFileStat>& stored,
      const std::unordered_set<std::string>& seen, std::uint64_t walk_version);
  // Lets go of the open index (under the index lock), its log checkpointed.
  void release_active();
  void prune_stale_index_files(const std::filesystem::path& dir, const std::filesystem::path& keep);
  void note_damage(const std::filesystem::path& file, const IndexError& error);
  bool take_damage(const std::filesystem::path& file);
  std::expected<void, IndexError> recreate_locked(ActiveIndex& active);

  ManagerOptions options_;

  // Lock order. index_mutex_ (rank 0) is held for a whole operation on the
  // open index: it owns the writer connection, and a write must move the
  // snapshot, the kept vocabulary and lengths, the reader pool and the
  // damage note along with what it commits. So while holding it a thread
  // may take one of the others (rank 1): snapshot_mutex_, vocabulary_mutex_,
  // reader_mutex_ or damage_mutex_. Those are held only for short work of
  // their own and never two at once; none is held while index_mutex_ is
  // taken (a search that serves from the writer only tries it, holding
  // nothing). RankedMutex checks this in debug and sanitizer builds.
  mutable RankedMutex index_mutex_{0, "index_mutex_"};
  std::unique_ptr<ActiveIndex> active_;  // guarded by index_mutex_

  mutable RankedMutex snapshot_mutex_{1, "snapshot_mutex_"};
  std::optional<ReadSnapshot> snapshot_;  // guarded by snapshot_mutex_
  std::optional<IndexStatus> status_;     // guarded by snapshot_mutex_

  // The vocabulary of the open index, kept across searches: scanning the
  // vocabulary table dominates a fuzzy search. A single-document change
  // updates it from that document's terms; a reconcile that changed content
  // drops it.
  struct VocabularyEntry {
    std::filesystem::path index_file;
    std::uint64_t generation = 0;
    std::uint64_t content_version = 0;
    std::shared_ptr<Vocabulary> vocabulary;
  };
  std::expected<std::shared_ptr<const Vocabulary>, SqliteFailure> cached_vocabulary(
      const ReadSnapshot& snapshot, Connection& reader);
  // Runs a content change of the documents `ids()` names (asked before and
  // after), moving the kept vocabulary along with it.
  template <typename Ids, typename Op>
  auto write_keeping_vocabulary(ActiveIndex& active, Ids&& ids, Op&& op) -> decltype(op());
  void drop_vocabulary_after_reconcile(const ActiveIndex& active);
  // The token count of every document, kept for ranking on the writer and
  // moved along with each change like the vocabulary.
  struct LengthsEntry {
    std::filesystem::path index_file;
    std::uint64_t generation = 0;
    std::uint64_t content_version = 0;
    std::shared_ptr<DocumentLengths> lengths;
  };
  // Those of exactly the writer's content; only a search on the writer may
  // use them.
  std::shared_ptr<const DocumentLengths> kept_lengths(ActiveIndex& active);
  mutable RankedMutex vocabulary_mutex_{1, "vocabulary_mutex_"};
  VocabularyEntry vocabulary_;          // guarded by vocabulary_mutex_
  LengthsEntry lengths_;                // guarded by vocabulary_mutex_
  std::uint64_t vocabulary_loads_ = 0;  // guarded by vocabulary_mutex_

  // Reader connections kept between searches and backlinks requests, so
  // each does not open the file and read its schema afresh. Any open, close,
  // recreation or damage moves the epoch on; a reader of an older epoch is
  // closed instead of kept.
  struct PooledReader {
    std::uint64_t epoch = 0;
    std::filesystem::path index_file;
    Connection conn;
  };
  std::expected<PooledReader, IndexError> take_reader(const ReadSnapshot& snapshot);
  void give_back_reader(PooledReader reader);
  void drop_readers();
  mutable RankedMutex reader_mutex_{1, "reader_mutex_"};
  std::uint64_t reader_epoch_ = 0;     // guarded by reader_mutex_
  std::vector<PooledReader> readers_;  // guarded by reader_mutex_

  mutable RankedMutex damage_mutex_{1, "damage_mutex_"};
  std::optional<std::filesystem::path> damaged_file_;  // guarded by damage_mutex_

  std::atomic<std::uint32_t> lock_wanted_{0};  // IndexLocks waiting or held
  std::atomic<std::uint64_t> generation_counter_{0};
  // Every generation up to this one was closed (written under snapshot_mutex_).
  std::atomic<std::uint64_t> closed_through_{0};
};

// `relative path` of a document path below the workspace, or InvalidPath.
std::expected<std::string, IndexError> relative_document_path(std::string_view root,
                                                              std::string_view path);

// Files whose age is above this are pruned from the index directory.
inline constexpr std::int64_t kIndexFileMaxAgeSeconds = 3'888'000;

}  // namespace lirn::workspace_index
