#include "workspace_index/bulk_build.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "common/time.h"
#include "workspace_index/index_db.h"
#include "workspace_index/unicode.h"

namespace lirn::workspace_index {
namespace {

// Documents read ahead of the writer at most, and their bytes: enough to
// keep the writer fed, little enough not to hold the workspace in memory.
constexpr std::size_t kReadAheadDocuments = 256;
constexpr std::size_t kReadAheadBytes = 32u << 20;
// Bodies waiting for the trigram connection at most.
constexpr std::size_t kTrigramQueueBytes = 32u << 20;

std::optional<std::int64_t> mtime_ms_of(const struct stat& st) {
  auto ms = unix_ms_from_timespec(st.st_mtim);
  if (!ms) return std::nullopt;
  return static_cast<std::int64_t>(*ms);
}

struct PreparedDocument {
  std::optional<DocumentUpsert> doc;
  crypto::Sha256Digest digest{};
  std::vector<ExtractedLink> links;
};

PreparedDocument prepare(const WalkedDocument& walked) {
  PreparedDocument out;
  out.doc = read_walked_document(walked);
  if (!out.doc) return out;
  // What `upsert_document_rows` would index for this body.
  if (out.doc->body.size() > kMaxIndexedBodyBytes) out.doc->body.clear();
  out.digest = crypto::sha256(out.doc->body);
  out.links = extract_wikilinks(out.doc->body);
  return out;
}

// Prepares the walked documents on worker threads, handed out in walk order.
class ReadAhead {
 public:
  ReadAhead(const std::vector<WalkedDocument>& walked, unsigned workers)
      : walked_(walked), ring_(kReadAheadDocuments), ready_(kReadAheadDocuments, false) {
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  }
  ~ReadAhead() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    space_.notify_all();
    for (auto& t : threads_) t.join();
  }

  // The document at `index`, which is one past the last one taken.
  PreparedDocument take(std::size_t index) {
    std::unique_lock lock(mutex_);
    const std::size_t slot = index % ring_.size();
    filled_.wait(lock, [&] { return ready_[slot]; });
    PreparedDocument out = std::move(ring_[slot]);
    ready_[slot] = false;
    taken_ = index + 1;
    if (out.doc) bytes_ahead_ -= out.doc->body.size();
    lock.unlock();
    space_.notify_all();
    return out;
  }

 private:
  void work() {
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [&] {
          return stop_ || claimed_ >= walked_.size() ||
                 (claimed_ < taken_ + ring_.size() && bytes_ahead_ < kReadAheadBytes);
        });
        if (stop_ || claimed_ >= walked_.size()) return;
        index = claimed_++;
      }
      PreparedDocument prepared = prepare(walked_[index]);
      {
        std::lock_guard lock(mutex_);
        if (prepared.doc) bytes_ahead_ += prepared.doc->body.size();
        ring_[index % ring_.size()] = std::move(prepared);
        ready_[index % ring_.size()] = true;
      }
      filled_.notify_all();
    }
  }

  const std::vector<WalkedDocument>& walked_;
  std::mutex mutex_;
  std::condition_variable filled_, space_;
  std::vector<PreparedDocument> ring_;  // guarded by mutex_
  std::vector<bool> ready_;             // guarded by mutex_
  std::size_t claimed_ = 0;             // guarded by mutex_
  std::size_t taken_ = 0;               // guarded by mutex_
  std::size_t bytes_ahead_ = 0;         // guarded by mutex_
  bool stop_ = false;                   // guarded by mutex_
  std::vector<std::thread> threads_;
};

// Inserts the trigram rows into the scratch file's table on its own thread,
// in the order they are handed over, all in one transaction.
class TrigramFeeder {
 public:
  explicit TrigramFeeder(Connection side) : side_(std::move(side)) {
    thread_ = std::thread([this] { work(); });
  }
  ~TrigramFeeder() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // False once the feeder has failed (finish gives the failure).
  bool push(std::int64_t id, std::string name, std::string body) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failed_ || queued_bytes_ < kTrigramQueueBytes; });
    if (failed_) return false;
    queued_bytes_ += body.size();
    queue_.push_back({id, std::move(name), std::move(body)});
    lock.unlock();
    changed_.notify_all();
    return true;
  }

  // Waits for every row to be written and committed to the scratch file.
  std::expected<void, SqliteFailure> finish() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return done_; });
    if (failed_) return std::unexpected(failure_);
    return {};
  }

 private:
  struct Row {
    std::int64_t id;
    std::string name;
    std::string body;
  };

  void work() {
    auto result = [&]() -> std::expected<void, SqliteFailure> {
      if (auto r = side_.exec("BEGIN"); !r) return r;
      auto ins = side_.prepare("INSERT INTO docs_trigram (rowid, name, body) VALUES (?1, ?2, ?3)");
      if (!ins) return std::unexpected(ins.error());
      for (;;) {
        Row row;
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [&] { return stop_ || closed_ || !queue_.empty(); });
          if (stop_) return std::unexpected(SqliteFailure{SQLITE_ABORT, "stopped"});
          if (queue_.empty()) break;
          row = std::move(queue_.front());
          queue_.pop_front();
          queued_bytes_ -= row.body.size();
        }
        changed_.notify_all();
        // The row outlives the step, so its text is bound without a copy.
        sqlite3_stmt* stmt = ins->handle();
        sqlite3_bind_int64(stmt, 1, row.id);
        sqlite3_bind_text64(stmt, 2, row.name.data(), row.name.size(), SQLITE_STATIC, SQLITE_UTF8);
        sqlite3_bind_text64(stmt, 3, row.body.data(), row.body.size(), SQLITE_STATIC, SQLITE_UTF8);
        const int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE) return std::unexpected(side_.failure());
      }
      ins = {};
      return side_.exec("COMMIT");
    }();
    if (!result && side_.in_transaction()) (void)side_.exec("ROLLBACK");
    side_.close();
    {
      std::lock_guard lock(mutex_);
      if (!result) {
        failed_ = true;
        failure_ = result.error();
      }
      done_ = true;
    }
    changed_.notify_all();
  }

  Connection side_;  // used by the thread only
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Row> queue_;         // guarded by mutex_
  std::size_t queued_bytes_ = 0;  // guarded by mutex_
  bool closed_ = false;           // guarded by mutex_
  bool stop_ = false;             // guarded by mutex_
  bool done_ = false;             // guarded by mutex_
  bool failed_ = false;           // guarded by mutex_
  SqliteFailure failure_;         // guarded by mutex_
  std::thread thread_;
};

// The trigram table's own tables: together they are the whole table.
constexpr const char* kCopyTrigram =
    "DELETE FROM main.docs_trigram_data;\n"
    "INSERT INTO main.docs_trigram_data SELECT * FROM lirn_bulk_trigram.docs_trigram_data;\n"
    "DELETE FROM main.docs_trigram_idx;\n"
    "INSERT INTO main.docs_trigram_idx SELECT * FROM lirn_bulk_trigram.docs_trigram_idx;\n"
    "DELETE FROM main.docs_trigram_docsize;\n"
    "INSERT INTO main.docs_trigram_docsize SELECT * FROM lirn_bulk_trigram.docs_trigram_docsize;\n"
    "DELETE FROM main.docs_trigram_config;\n"
    "INSERT INTO main.docs_trigram_config SELECT * FROM lirn_bulk_trigram.docs_trigram_config;";

unsigned reader_threads() {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp(cores / 4, 1u, 2u);
}

}  // namespace

std::expected<std::string, int> read_whole_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string data;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(err);
    }
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

std::optional<DocumentUpsert> read_walked_document(const WalkedDocument& doc) {
  struct stat first {};
  if (::lstat(doc.path.c_str(), &first) != 0) return std::nullopt;
  DocumentUpsert upsert;
  upsert.rel_path = doc.relative_path;
  upsert.name = doc.name;
  if (static_cast<std::uint64_t>(first.st_size) > kMaxIndexedBodyBytes) {
    if (doc.mtime) upsert.mtime_ms = static_cast<std::int64_t>(*doc.mtime);
    upsert.size = first.st_size;
    return upsert;
  }
  auto bytes = read_whole_file(doc.path);
  if (!bytes) return std::nullopt;
  struct stat second {};
  if (::lstat(doc.path.c_str(), &second) != 0) return std::nullopt;
  upsert.mtime_ms = mtime_ms_of(second);
  upsert.size = second.st_size;
  if (first.st_size != second.st_size || first.st_mtim.tv_sec != second.st_mtim.tv_sec ||
      first.st_mtim.tv_nsec != second.st_mtim.tv_nsec) {
    // Changed while read: once more, keeping the first read if this fails.
    if (auto again = read_whole_file(doc.path)) bytes = std::move(again);
  }
  upsert.body = utf8_lossy(*bytes);
  return upsert;
}

BulkFill::BulkFill(Connection& writer, std::filesystem::path index_file)
    : writer_(writer), index_file_(std::move(index_file)) {
  // Without the scratch file the trigram rows simply go through the writer.
  auto side = open_trigram_side(index_file_);
  if (!side) return;
  auto attach = writer_.prepare("ATTACH DATABASE ?1 AS lirn_bulk_trigram");
  if (!attach) return;
  // As SQLite's file name: a relative one must not read as a URI.
  std::string name = trigram_side_path(index_file_).string();
  if (!name.empty() && name[0] != '/') name = "./" + name;
  attach->bind(1, std::string_view(name));
  if (!attach->run()) return;
  attached_ = true;
  side_ = std::move(*side);
}

BulkFill::~BulkFill() {
  side_.close();
  if (attached_) (void)writer_.exec("DETACH DATABASE lirn_bulk_trigram");
  (void)::unlink(trigram_side_path(index_file_).c_str());
}

IndexResult<bool> BulkFill::fill(const std::vector<WalkedDocument>& walked,
                                 const std::function<bool()>& stopped) {
  std::optional<TrigramFeeder> trigram;
  if (attached_) trigram.emplace(std::move(side_));
  ReadAhead ahead(walked, reader_threads());
  bool inserted = false;
  for (std::size_t i = 0; i < walked.size(); ++i) {
    if (stopped()) return std::unexpected(IndexError::stale_generation());
    PreparedDocument prepared = ahead.take(i);
    if (!prepared.doc) continue;
    auto id = insert_new_document_rows(writer_, *prepared.doc, prepared.digest, prepared.links,
                                       !trigram.has_value());
    if (!id) return std::unexpected(id.error());
    inserted = true;
    if (trigram &&
        !trigram->push(*id, std::move(prepared.doc->name), std::move(prepared.doc->body)))
      break;  // its failure is reported below
  }
  if (!trigram) return inserted;
  if (auto r = trigram->finish(); !r) return std::unexpected(IndexError::sqlite(r.error()));
  trigram.reset();
  if (stopped()) return std::unexpected(IndexError::stale_generation());
  copied_ = true;
  if (auto r = writer_.exec(kCopyTrigram); !r)
    return std::unexpected(IndexError::sqlite(r.error()));
  return inserted;
}

}  // namespace lirn::workspace_index
