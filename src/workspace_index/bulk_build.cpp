/*
 * Fills the index from a list of walked files. Worker threads claim positions in order, prepare
 * each document outside the lock and park it in a ring; the writer takes them in the same order
 * and writes their rows. The ring's size and a byte budget hold the workers back when the writer
 * is slower. Changes to a file are noticed by comparing its metadata around the read and, in
 * careful mode, once more before the write.
 */
#include "workspace_index/bulk_build.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "common/time.h"
#include "workspace_index/unicode.h"

namespace lirn::workspace_index {
namespace {

// Documents read ahead of the writer at most, and their bytes: enough to
// keep the writer fed, little enough not to hold the workspace in memory.
constexpr std::size_t kReadAheadDocuments = 256;
constexpr std::size_t kReadAheadBytes = 32u << 20;

unsigned reader_threads() {
  // hardware_concurrency may return 0 when the count is unknown. With the division below, 4 cores
  // give one reader, 8 give two, and 32 still give two.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp(cores / 4, 1u, 2u);
}

std::optional<std::int64_t> mtime_ms_of(const struct stat& st) {
  auto ms = unix_ms_from_timespec(st.st_mtim);
  if (!ms) return std::nullopt;
  return static_cast<std::int64_t>(*ms);
}

// An empty `doc` means the file could not be read; it still takes its slot in the ring, because
// the writer waits for each position in turn.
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
  // Hashed after the body may have been cleared, so digest and links match the body that is
  // stored.
  out.digest = crypto::sha256(out.doc->body);
  out.links = extract_wikilinks(out.doc->body);
  return out;
}

}  // namespace

// Prepares the walked documents on worker threads, handed out in walk order.
class ReadAhead {
 public:
  // `walked` is kept by reference and must outlive this object. The threads start in the
  // constructor's body, when all the members they use exist.
  ReadAhead(const std::vector<WalkedDocument>& walked, unsigned workers)
      : walked_(walked), ring_(kReadAheadDocuments), ready_(kReadAheadDocuments, false) {
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  }
  ~ReadAhead() {
    {
      // Set under the lock, so a worker between testing the condition and falling asleep cannot
      // miss it. A worker already preparing a document finishes it before the join returns.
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
    // `index` must lie within the walked list: no worker would ever fill a slot for one beyond it,
    // and this wait would not end.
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
          // The first test keeps two documents from sharing a slot: 300 and 44 both map to slot
          // 44, and 300 is claimed only once 44 is taken and `taken_` is 45. The byte limit is
          // soft, since a body counts only after it is prepared. It cannot starve the writer:
          // claims go in order, so while bytes are outstanding the next document wanted is already
          // claimed.
          return stop_ || claimed_ >= walked_.size() ||
                 (claimed_ < taken_ + ring_.size() && bytes_ahead_ < kReadAheadBytes);
        });
        if (stop_ || claimed_ >= walked_.size()) return;
        index = claimed_++;
      }
      PreparedDocument prepared = prepare(walked_[index]);
      {
        std::lock_guard lock(mutex_);
        // Counted before the move below, which gives the body away; `take` subtracts the same
        // size.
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

std::expected<std::string, int> read_whole_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string data;
  struct stat st {};
  // The size is only a hint for the reservation. Reading goes on to the end of the file, so one
  // that grows meanwhile is still read whole.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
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
  // A body this large is not indexed, so the file is not read at all; it is still found by its
  // name and path.
  if (static_cast<std::uint64_t>(first.st_size) > kMaxIndexedBodyBytes) {
    if (doc.mtime) upsert.mtime_ms = static_cast<std::int64_t>(*doc.mtime);
    upsert.size = first.st_size;
    return upsert;
  }
  auto bytes = read_whole_file(doc.path);
  if (!bytes) return std::nullopt;
  struct stat second {};
  if (::lstat(doc.path.c_str(), &second) != 0) return std::nullopt;
  // Recorded before any second read, so a change during that read leaves the file's metadata
  // differing from the stored values, where a later comparison can see it.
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

BulkFill::BulkFill(std::vector<WalkedDocument> todo)
    : todo_(std::move(todo)), ahead_(std::make_unique<ReadAhead>(todo_, reader_threads())) {}

// Defined here because the header only declares ReadAhead, and unique_ptr needs the full type to
// delete it.
BulkFill::~BulkFill() = default;

IndexResult<bool> BulkFill::fill_batch(Connection& writer, bool careful,
                                       const std::function<bool()>& stopped,
                                       const std::function<bool()>& batch_full) {
  bool inserted = false;
  while (next_ < todo_.size()) {
    if (stopped()) return std::unexpected(IndexError::stale_generation());
    PreparedDocument prepared = ahead_->take(next_);
    ++next_;
    // An unreadable document counts as done but writes nothing, and the batch limit is not asked
    // about it.
    if (!prepared.doc) continue;
    if (careful) {
      // Another change may have written this path since the walk, and the
      // file since it was read ahead: then it is read again.
      struct stat now {};
      const WalkedDocument& walked = todo_[next_ - 1];
      if (::lstat(walked.path.c_str(), &now) == 0 &&
          (now.st_size != prepared.doc->size || mtime_ms_of(now) != prepared.doc->mtime_ms)) {
        prepared.doc = read_walked_document(walked);
        if (!prepared.doc) continue;
      }
      // The prepared digest and links are not passed on: after the second read above they would
      // describe the old body.
      auto rewritten = upsert_document_rows(writer, *prepared.doc);
      if (!rewritten) return std::unexpected(rewritten.error());
      inserted |= *rewritten;
    } else {
      // Uses the work done by the readers, which is right only while no row for this path exists.
      auto id =
          insert_new_document_rows(writer, *prepared.doc, prepared.digest, prepared.links, true);
      if (!id) return std::unexpected(id.error());
      inserted = true;
    }
    if (batch_full()) break;
  }
  return inserted;
}

}  // namespace lirn::workspace_index
