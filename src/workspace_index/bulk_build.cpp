#include "workspace_index/bulk_build.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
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
// Bodies waiting for the part connections at most, all parts together.
constexpr std::size_t kPartQueueBytes = 32u << 20;
// Parts of the full-text tables filled at once at most: each is a thread, a
// connection and an attached scratch file.
constexpr unsigned kMaxParts = kMaxBulkSideParts;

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

// Inserts the full-text rows of one part into its scratch file's tables on
// its own thread, in the order they are handed over, all in one transaction.
class PartFeeder {
 public:
  PartFeeder(Connection side, std::size_t queue_bytes)
      : side_(std::move(side)), queue_bytes_(queue_bytes) {
    thread_ = std::thread([this] { work(); });
  }
  ~PartFeeder() {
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
    changed_.wait(lock, [&] { return failed_ || queued_bytes_ < queue_bytes_; });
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
      auto words = side_.prepare("INSERT INTO docs_fts (rowid, name, body) VALUES (?1, ?2, ?3)");
      if (!words) return std::unexpected(words.error());
      auto trigrams =
          side_.prepare("INSERT INTO docs_trigram (rowid, name, body) VALUES (?1, ?2, ?3)");
      if (!trigrams) return std::unexpected(trigrams.error());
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
        // The row outlives the steps, so its text is bound without a copy.
        for (sqlite3_stmt* stmt : {words->handle(), trigrams->handle()}) {
          sqlite3_bind_int64(stmt, 1, row.id);
          sqlite3_bind_text64(stmt, 2, row.name.data(), row.name.size(), SQLITE_STATIC,
                              SQLITE_UTF8);
          sqlite3_bind_text64(stmt, 3, row.body.data(), row.body.size(), SQLITE_STATIC,
                              SQLITE_UTF8);
          const int rc = sqlite3_step(stmt);
          if (rc != SQLITE_DONE) {
            SqliteFailure failure = side_.failure();
            sqlite3_reset(stmt);
            return std::unexpected(failure);
          }
          sqlite3_reset(stmt);
        }
      }
      words = {};
      trigrams = {};
      // One segment per table and part: the joined tables then hold fewer
      // segments than one connection would leave, so searches stay as fast
      // and the first changes after the build set off no large merge.
      if (auto r = side_.exec("INSERT INTO docs_fts(docs_fts) VALUES('optimize');"
                              "INSERT INTO docs_trigram(docs_trigram) VALUES('optimize');");
          !r)
        return r;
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
  const std::size_t queue_bytes_;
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

// FTS5's own records, as far as joining parts of a table needs them: the
// averages (row count and tokens per column) and the structure (the
// segments by level, each with the range of origins its rows came from).
constexpr std::int64_t kAveragesRowid = 1;
constexpr std::int64_t kStructureRowid = 10;
// A segment's id sits above the page number, height and doclist-index flag
// of every page rowid; tombstone pages carry it plus 1 << 16.
constexpr int kSegidShift = 37;
constexpr int kMaxSegments = 2000;
constexpr std::uint8_t kStructureV2[4] = {0xFF, 0x00, 0x00, 0x01};

bool get_varint(std::span<const std::uint8_t> in, std::size_t& pos, std::uint64_t& out) {
  out = 0;
  for (int i = 0; i < 9; ++i) {
    if (pos >= in.size()) return false;
    const std::uint8_t b = in[pos++];
    if (i == 8) {
      out = (out << 8) | b;
      return true;
    }
    out = (out << 7) | (b & 0x7f);
    if ((b & 0x80) == 0) return true;
  }
  return true;
}

void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
  if (v & (std::uint64_t{0xff} << 56)) {
    std::uint8_t p[9];
    p[8] = static_cast<std::uint8_t>(v);
    v >>= 8;
    for (int i = 7; i >= 0; --i) {
      p[i] = static_cast<std::uint8_t>((v & 0x7f) | 0x80);
      v >>= 7;
    }
    out.insert(out.end(), p, p + 9);
    return;
  }
  std::uint8_t buf[10];
  int n = 0;
  do {
    buf[n++] = static_cast<std::uint8_t>((v & 0x7f) | 0x80);
    v >>= 7;
  } while (v != 0);
  buf[0] &= 0x7f;
  while (n > 0) out.push_back(buf[--n]);
}

struct Segment {
  std::uint64_t segid = 0, first_page = 0, last_page = 0;
  std::uint64_t origin1 = 0, origin2 = 0;
  std::uint64_t tombstone_pages = 0, tombstone_entries = 0, entries = 0;
};
struct Level {
  std::uint64_t merging = 0;
  std::vector<Segment> segments;  // oldest first
};
struct Structure {
  bool origins = false;  // a contentless-delete table's
  std::uint32_t cookie = 0;
  std::uint64_t write_counter = 0;
  std::vector<Level> levels;
};

std::optional<Structure> decode_structure(std::span<const std::uint8_t> in) {
  if (in.size() < 4) return std::nullopt;
  Structure out;
  out.cookie = (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) |
               (std::uint32_t{in[2]} << 8) | in[3];
  out.origins = in.size() >= 8 && std::equal(in.begin() + 4, in.begin() + 8, kStructureV2);
  std::size_t pos = out.origins ? 8 : 4;
  std::uint64_t levels = 0, segments = 0;
  if (!get_varint(in, pos, levels) || !get_varint(in, pos, segments) ||
      !get_varint(in, pos, out.write_counter) || levels > kMaxSegments || segments > kMaxSegments)
    return std::nullopt;
  std::uint64_t seen = 0;
  out.levels.resize(levels);
  for (auto& level : out.levels) {
    std::uint64_t count = 0;
    if (!get_varint(in, pos, level.merging) || !get_varint(in, pos, count) ||
        count > segments - seen)
      return std::nullopt;
    seen += count;
    level.segments.resize(count);
    for (auto& seg : level.segments) {
      for (std::uint64_t* field : {&seg.segid, &seg.first_page, &seg.last_page})
        if (!get_varint(in, pos, *field)) return std::nullopt;
      if (seg.segid == 0 || seg.segid > 0xffff) return std::nullopt;
      if (!out.origins) continue;
      for (std::uint64_t* field :
           {&seg.origin1, &seg.origin2, &seg.tombstone_pages, &seg.tombstone_entries, &seg.entries})
        if (!get_varint(in, pos, *field)) return std::nullopt;
      if (seg.origin1 == 0 || seg.origin2 < seg.origin1) return std::nullopt;
    }
  }
  if (seen != segments) return std::nullopt;
  return out;
}

std::vector<std::uint8_t> encode_structure(const Structure& s) {
  std::vector<std::uint8_t> out;
  out.reserve(64);
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(s.cookie >> shift));
  if (s.origins)
    for (std::uint8_t b : kStructureV2) out.push_back(b);
  std::uint64_t segments = 0;
  for (const auto& level : s.levels) segments += level.segments.size();
  put_varint(out, s.levels.size());
  put_varint(out, segments);
  put_varint(out, s.write_counter);
  for (const auto& level : s.levels) {
    put_varint(out, level.merging);
    put_varint(out, level.segments.size());
    for (const auto& seg : level.segments) {
      for (std::uint64_t field : {seg.segid, seg.first_page, seg.last_page}) put_varint(out, field);
      if (!s.origins) continue;
      for (std::uint64_t field :
           {seg.origin1, seg.origin2, seg.tombstone_pages, seg.tombstone_entries, seg.entries})
        put_varint(out, field);
    }
  }
  return out;
}

std::string part_schema(unsigned part) { return "lirn_bulk_part" + std::to_string(part); }

SqliteFailure join_failure(const std::string& table, const std::string& what) {
  return SqliteFailure{SQLITE_CORRUPT, "parts of " + table + " cannot be joined: " + what};
}

// A record of a full-text table's own data, by its schema-qualified name.
std::expected<std::vector<std::uint8_t>, SqliteFailure> data_record(Connection& conn,
                                                                    const std::string& table,
                                                                    std::int64_t rowid) {
  auto stmt = conn.prepare("SELECT block FROM " + table + "_data WHERE id = ?1");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind(1, rowid);
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::vector<std::uint8_t>{};
  auto blob = stmt->column_blob(0);
  return std::vector<std::uint8_t>(blob.begin(), blob.end());
}

std::expected<void, SqliteFailure> run_sql(Connection& conn, const std::string& sql,
                                           std::optional<std::int64_t> param = std::nullopt) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (param) stmt->bind(1, *param);
  return stmt->run();
}

// Joins the parts of a full-text table, which hold disjoint sets of rows
// under their real rowids, into the index's empty one. Every part keeps its
// segments, at their levels: their ids are renumbered so they do not
// collide. In a contentless-delete table each part's origins (of its
// segments and of its rows alike) move into a range of their own, so a
// row's origin still falls in the range of every segment holding it, and a
// later delete puts its tombstone there. A merge a part left half done is
// left as two plain segments, the merged start and the rest; later merges
// take them up like any other.
std::expected<TextJoin, SqliteFailure> join_text_parts(Connection& writer, unsigned parts,
                                                       const std::string& table, bool contentless) {
  auto main_structure = data_record(writer, "main." + table, kStructureRowid);
  if (!main_structure) return std::unexpected(main_structure.error());
  Structure joined;
  joined.origins = contentless;
  if (main_structure->size() >= 4)
    joined.cookie = (std::uint32_t{(*main_structure)[0]} << 24) |
                    (std::uint32_t{(*main_structure)[1]} << 16) |
                    (std::uint32_t{(*main_structure)[2]} << 8) | (*main_structure)[3];

  TextJoin stats;
  stats.parts = parts;
  std::vector<Structure> structures;
  std::vector<std::uint64_t> averages;
  for (unsigned part = 0; part < parts; ++part) {
    const std::string part_table = part_schema(part) + "." + table;
    auto record = data_record(writer, part_table, kStructureRowid);
    if (!record) return std::unexpected(record.error());
    auto decoded = decode_structure(*record);
    if (!decoded || decoded->origins != contentless)
      return std::unexpected(join_failure(table, "unreadable structure"));
    joined.write_counter += decoded->write_counter;
    if (decoded->levels.size() > joined.levels.size()) joined.levels.resize(decoded->levels.size());
    structures.push_back(std::move(*decoded));

    auto totals = data_record(writer, part_table, kAveragesRowid);
    if (!totals) return std::unexpected(totals.error());
    std::size_t pos = 0;
    for (std::size_t i = 0; pos < totals->size(); ++i) {
      std::uint64_t v = 0;
      if (!get_varint(*totals, pos, v))
        return std::unexpected(join_failure(table, "unreadable totals"));
      if (i == averages.size()) averages.push_back(0);
      averages[i] += v;
    }
  }

  // New segment ids in each part's own order, so the pages are appended in
  // rowid order; origins part after part, each part's block one past its
  // highest origin wide (the next origin, which rows without a flushed
  // token carry).
  std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> segids(parts);
  std::vector<std::uint64_t> origin_shift(parts, 0);
  std::uint64_t next_segid = 1, shift = 0;
  for (unsigned part = 0; part < parts; ++part) {
    std::uint64_t highest = 0;
    for (const auto& level : structures[part].levels) {
      if (level.merging != 0) ++stats.unfinished_merges;
      for (const auto& seg : level.segments) {
        segids[part].emplace_back(seg.segid, 0);
        highest = std::max(highest, seg.origin2);
      }
    }
    std::sort(segids[part].begin(), segids[part].end());
    for (auto& [old_id, new_id] : segids[part]) new_id = next_segid++;
    origin_shift[part] = shift;
    shift += highest + 1;
  }
  stats.segments = static_cast<unsigned>(next_segid - 1);
  if (stats.segments > kMaxSegments)
    return std::unexpected(join_failure(table, "too many segments"));
  // Within a level the parts follow one another, each oldest first, so the
  // first segment of a level has its lowest origin and the last its highest,
  // which a merge of the level takes as the range of its output.
  for (std::size_t lvl = 0; lvl < joined.levels.size(); ++lvl) {
    for (unsigned part = 0; part < parts; ++part) {
      if (lvl >= structures[part].levels.size()) continue;
      for (Segment seg : structures[part].levels[lvl].segments) {
        seg.segid = std::lower_bound(segids[part].begin(), segids[part].end(),
                                     std::pair{seg.segid, std::uint64_t{0}})
                        ->second;
        if (contentless) {
          seg.origin1 += origin_shift[part];
          seg.origin2 += origin_shift[part];
        }
        joined.levels[lvl].segments.push_back(seg);
      }
    }
  }
  while (!joined.levels.empty() && joined.levels.back().segments.empty()) joined.levels.pop_back();

  const std::string main_table = "main." + table;
  std::string clear =
      "CREATE TEMP TABLE lirn_bulk_segids (part INTEGER NOT NULL,\n"
      "  old INTEGER NOT NULL, new INTEGER NOT NULL, PRIMARY KEY (part, old))\n"
      "  WITHOUT ROWID;\n";
  for (const char* shadow : {"_data", "_idx", "_docsize"})
    clear += "DELETE FROM " + main_table + shadow + ";\n";
  if (!contentless) clear += "DELETE FROM " + main_table + "_content;\n";
  if (auto r = writer.exec(clear.c_str()); !r) return std::unexpected(r.error());
  auto result = [&]() -> std::expected<void, SqliteFailure> {
    {
      auto ins = writer.prepare("INSERT INTO temp.lirn_bulk_segids VALUES (?1, ?2, ?3)");
      if (!ins) return std::unexpected(ins.error());
      for (unsigned part = 0; part < parts; ++part)
        for (const auto& [old_id, new_id] : segids[part]) {
          ins->bind(1, std::int64_t{part})
              .bind(2, static_cast<std::int64_t>(old_id))
              .bind(3, static_cast<std::int64_t>(new_id));
          if (auto r = ins->run(); !r) return r;
          sqlite3_reset(ins->handle());
        }
    }
    std::vector<std::uint8_t> totals;
    for (std::uint64_t v : averages) put_varint(totals, v);
    const std::vector<std::uint8_t> structure = encode_structure(joined);
    {
      auto ins = writer.prepare("INSERT INTO " + main_table + "_data (id, block) VALUES (?1, ?2)");
      if (!ins) return std::unexpected(ins.error());
      ins->bind(1, kAveragesRowid).bind_blob(2, totals);
      if (auto r = ins->run(); !r) return r;
      sqlite3_reset(ins->handle());
      ins->bind(1, kStructureRowid).bind_blob(2, structure);
      if (auto r = ins->run(); !r) return r;
    }
    const std::string shift_bits = std::to_string(kSegidShift);
    const std::string low_mask = std::to_string((std::int64_t{1} << kSegidShift) - 1);
    for (unsigned part = 0; part < parts; ++part) {
      const std::string part_table = part_schema(part) + "." + table;
      const std::string p = std::to_string(part);
      // Pages of segments the structure does not list are left behind.
      if (auto r = run_sql(writer, "INSERT INTO " + main_table +
                                       "_data (id, block)\n"
                                       "SELECT (((d.id >> " +
                                       shift_bits + ") - s.old + s.new) << " + shift_bits +
                                       ") | (d.id & " + low_mask +
                                       "), d.block\n"
                                       "  FROM " +
                                       part_table +
                                       "_data AS d\n"
                                       "  JOIN temp.lirn_bulk_segids AS s\n"
                                       "    ON s.part = " +
                                       p + " AND s.old = ((d.id >> " + shift_bits +
                                       ") & 65535)\n"
                                       " WHERE d.id >> " +
                                       shift_bits + " > 0 ORDER BY d.id");
          !r)
        return r;
      if (auto r = run_sql(writer, "INSERT INTO " + main_table +
                                       "_idx (segid, term, pgno)\n"
                                       "SELECT s.new, i.term, i.pgno FROM " +
                                       part_table +
                                       "_idx AS i\n"
                                       "  JOIN temp.lirn_bulk_segids AS s ON s.part = " +
                                       p +
                                       " AND s.old = i.segid\n"
                                       " ORDER BY s.new, i.term");
          !r)
        return r;
      if (contentless) {
        if (auto r = run_sql(writer,
                             "INSERT INTO " + main_table +
                                 "_docsize (id, sz, origin)\n"
                                 "SELECT id, sz, origin + ?1 FROM " +
                                 part_table + "_docsize",
                             static_cast<std::int64_t>(origin_shift[part]));
            !r)
          return r;
      } else {
        if (auto r = run_sql(writer, "INSERT INTO " + main_table + "_docsize SELECT * FROM " +
                                         part_table + "_docsize");
            !r)
          return r;
        if (auto r = run_sql(writer, "INSERT INTO " + main_table + "_content SELECT * FROM " +
                                         part_table + "_content");
            !r)
          return r;
      }
    }
    return {};
  }();
  (void)writer.exec("DROP TABLE IF EXISTS temp.lirn_bulk_segids;");
  if (!result) return std::unexpected(result.error());
  return stats;
}

std::function<void(Connection&, unsigned)>& part_hook() {
  static std::function<void(Connection&, unsigned)> hook;
  return hook;
}

// Threads filling the full-text tables: on free cores beside the writer and
// the readers, or as many as LIRN_INDEX_BUILD_PARTS asks.
unsigned text_parts() {
  if (const char* forced = std::getenv("LIRN_INDEX_BUILD_PARTS")) {
    char* end = nullptr;
    const long n = std::strtol(forced, &end, 10);
    if (end != forced && *end == '\0' && n >= 1)
      return static_cast<unsigned>(std::min<long>(n, kMaxParts));
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp(cores / 2, 1u, 4u);
}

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

void set_part_hook(std::function<void(Connection&, unsigned part)> hook) {
  part_hook() = std::move(hook);
}

BulkFill::BulkFill(Connection& writer, std::filesystem::path index_file)
    : writer_(writer), index_file_(std::move(index_file)), parts_(text_parts()) {
  // Without every scratch file the trigram rows simply go through the writer.
  for (unsigned part = 0; part < parts_; ++part) {
    auto side = open_bulk_side(index_file_, part);
    if (!side) break;
    if (part_hook()) part_hook()(*side, part);
    auto attach = writer_.prepare("ATTACH DATABASE ?1 AS " + part_schema(part));
    if (!attach) break;
    // As SQLite's file name: a relative one must not read as a URI.
    std::string name = bulk_side_path(index_file_, part).string();
    if (!name.empty() && name[0] != '/') name = "./" + name;
    attach->bind(1, std::string_view(name));
    if (!attach->run()) break;
    ++attached_;
    sides_.push_back(std::move(*side));
  }
  if (attached_ == parts_) return;
  for (auto& side : sides_) side.close();
  sides_.clear();
}

BulkFill::~BulkFill() {
  for (auto& side : sides_) side.close();
  for (unsigned part = 0; part < attached_; ++part)
    (void)writer_.exec(("DETACH DATABASE " + part_schema(part)).c_str());
  for (unsigned part = 0; part < parts_; ++part)
    (void)::unlink(bulk_side_path(index_file_, part).c_str());
}

IndexResult<bool> BulkFill::fill(const std::vector<WalkedDocument>& walked,
                                 const std::function<bool()>& stopped) {
  std::vector<std::unique_ptr<PartFeeder>> parts;
  for (auto& side : sides_)
    parts.push_back(std::make_unique<PartFeeder>(std::move(side), kPartQueueBytes / sides_.size()));
  sides_.clear();
  // Each document goes to the part given the fewest bytes so far.
  std::vector<std::uint64_t> given(parts.size(), 0);
  ReadAhead ahead(walked, reader_threads());
  bool inserted = false;
  for (std::size_t i = 0; i < walked.size(); ++i) {
    if (stopped()) return std::unexpected(IndexError::stale_generation());
    PreparedDocument prepared = ahead.take(i);
    if (!prepared.doc) continue;
    auto id = insert_new_document_rows(writer_, *prepared.doc, prepared.digest, prepared.links,
                                       parts.empty());
    if (!id) return std::unexpected(id.error());
    inserted = true;
    if (parts.empty()) continue;
    const std::size_t part =
        static_cast<std::size_t>(std::min_element(given.begin(), given.end()) - given.begin());
    given[part] += 1 + prepared.doc->name.size() + prepared.doc->body.size();
    if (!parts[part]->push(*id, std::move(prepared.doc->name), std::move(prepared.doc->body)))
      break;  // its failure is reported below
  }
  if (parts.empty()) return inserted;
  for (auto& part : parts)
    if (auto r = part->finish(); !r) return std::unexpected(IndexError::sqlite(r.error()));
  parts.clear();
  if (stopped()) return std::unexpected(IndexError::stale_generation());
  copied_ = true;
  for (const auto& [table, contentless] :
       {std::pair{"docs_fts", false}, std::pair{"docs_trigram", true}}) {
    auto joined = join_text_parts(writer_, parts_, table, contentless);
    if (!joined) return std::unexpected(IndexError::sqlite(joined.error()));
    join_.parts = joined->parts;
    join_.segments += joined->segments;
    join_.unfinished_merges += joined->unfinished_merges;
  }
  return inserted;
}

}  // namespace lirn::workspace_index
