/*
 * Creates, reopens and removes the SQLite file that holds a workspace's index. Opening first tries
 * to reuse the file and, if its version, root or tables do not match, deletes it and builds an
 * empty schema. The meta table carries the state that decides this: canonical_root ties a file to
 * its workspace, and build_complete tells whether its contents are finished. Writers and readers
 * get separate connection settings, and a bulk build relaxes the writer's settings between its
 * begin and end calls.
 */
#include "workspace_index/index_db.h"

#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/crypto/sha256.h"
#include "workspace_index/trigram_totals.h"

namespace lirn::workspace_index {
namespace {

// One definition for the index file and the side files a bulk build fills.
#define WORD_TABLE_SQL(name)                         \
  "CREATE VIRTUAL TABLE " name                       \
  " USING fts5(name, body, tokenize = 'unicode61', " \
  "prefix = '2')"
// `detail = none` stores which rows hold a trigram but no positions, so FTS5 refuses phrase
// queries on this table. With `content = ''` the text itself is not kept, and `contentless_delete
// = 1` is what lets rows still be deleted.
#define TRIGRAM_TABLE_SQL(name)                                   \
  "CREATE VIRTUAL TABLE " name                                    \
  " USING fts5(name, body, tokenize = 'trigram', detail = none, " \
  "content = '', contentless_delete = 1)"

// The user_version set here must equal kSchemaVersion, or try_reuse would reject each file this
// schema creates and the index would be rebuilt at every open. The primary key of links allows one
// row per source, target and line, so a target linked twice on one line is stored once.
constexpr const char* kCreateSchema =
    "BEGIN;\n"
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;\n"
    "CREATE TABLE documents (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  rel_path TEXT NOT NULL UNIQUE,\n"
    "  name TEXT NOT NULL,\n"
    "  mtime_ms INTEGER,\n"
    "  size INTEGER NOT NULL,\n"
    "  content_hash BLOB NOT NULL\n"
    ");\n"
    WORD_TABLE_SQL("docs_fts") ";\n"
    TRIGRAM_TABLE_SQL("docs_trigram") ";\n"
    "CREATE TABLE links (\n"
    "  source_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,\n"
    "  target_key TEXT NOT NULL,\n"
    "  line_no INTEGER NOT NULL,\n"
    "  PRIMARY KEY (source_id, target_key, line_no)\n"
    ") WITHOUT ROWID;\n"
    "CREATE INDEX links_by_target ON links(target_key);\n"
    // Documents some of whose word terms are not their trigram-folded text
    // (see trigram_fold.h): a substring search reads their bodies.
    "CREATE TABLE word_fold_differs (id INTEGER PRIMARY KEY);\n"
    "PRAGMA user_version = 3;\n"
    "COMMIT;";

#undef WORD_TABLE_SQL
#undef TRIGRAM_TABLE_SQL

// These are only prepared, never stepped: compiling a statement already fails when a table or a
// named column is missing.
constexpr const char* kValidation[] = {
    "SELECT id, rel_path, name, mtime_ms, size, content_hash FROM documents LIMIT 0",
    "SELECT rowid FROM docs_fts LIMIT 0",
    "SELECT rowid FROM docs_trigram LIMIT 0",
    "SELECT source_id, target_key, line_no FROM links LIMIT 0",
    "SELECT id FROM word_fold_differs LIMIT 0",
};

// Without SQLITE_OPEN_CREATE, a file that vanishes before the open makes reuse fail instead of
// producing an empty database.
constexpr int kWriterExisting = SQLITE_OPEN_READWRITE;
constexpr int kWriterNew = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI;

// A path as SQLite's filename: with SQLITE_OPEN_URI a name starting "file:"
// would be parsed as a URI, so relative names get a "./" in front.
std::string sqlite_filename(const std::filesystem::path& file) {
  std::string name = file.string();
  if (!name.empty() && name[0] != '/') name = "./" + name;
  return name;
}

// The index holds the notes' full text: owner-only, like the other secrets.
// Existing files of an older build are tightened too; SQLite gives the -wal
// and -shm files it creates the database file's mode.
void tighten_index_files(const std::filesystem::path& file) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::string path = file.string() + suffix;
    struct stat st {};
    // Only regular files with group or other permission bits are changed: 0644 & 077 is 044, so
    // the mode becomes 0600, while 0600 is left as it is. Since lstat does not follow links, a
    // symlink is skipped.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
      (void)::chmod(path.c_str(), 0600);
    }
  }
}

// Any failure here, including an SQL error, gives nullopt, which makes open_index_schema recreate
// the file instead of reporting an error.
std::optional<Connection> try_reuse(const std::filesystem::path& file,
                                    std::string_view canonical_root) {
  auto conn = Connection::open(sqlite_filename(file), kWriterExisting);
  if (!conn) return std::nullopt;
  if (!apply_writer_pragmas(*conn)) return std::nullopt;
  {
    auto version = conn->prepare("PRAGMA user_version");
    if (!version) return std::nullopt;
    auto row = version->step();
    if (!row || !*row || version->column_int(0) != kSchemaVersion) return std::nullopt;
  }
  auto root = meta_get(*conn, "canonical_root");
  if (!root || *root != canonical_root) return std::nullopt;
  for (const char* sql : kValidation) {
    if (!conn->prepare(sql)) return std::nullopt;
  }
  return std::move(*conn);
}

}  // namespace

// Hashing the root gives a name of fixed length whatever characters the path holds. Only the path
// is computed; the workspace-index directory must exist before a database can be created in it.
std::filesystem::path index_db_path(const std::filesystem::path& cache_dir,
                                    std::string_view canonical_root) {
  return cache_dir / "workspace-index" / (crypto::sha256_hex(canonical_root) + ".db");
}

const ProbeBatches& default_probe_batches() {
  static const ProbeBatches batches{
      "CREATE VIRTUAL TABLE cap_word USING fts5(body, tokenize='unicode61');\n"
      "         INSERT INTO cap_word(body) VALUES('capability check');",
      "CREATE VIRTUAL TABLE cap_tri USING fts5(body, tokenize='trigram', content='', "
      "contentless_delete=1);\n"
      "         INSERT INTO cap_tri(rowid, body) VALUES(1, 'capability check body');\n"
      "         DELETE FROM cap_tri WHERE rowid = 1;",
      "SELECT count(*) FROM cap_word WHERE cap_word MATCH 'capability'",
  };
  return batches;
}

// Runs in a private in-memory database, so no index file is touched. The order matters: the match
// query reads the table that the word batch creates.
std::expected<void, StoreError> probe_sqlite_capabilities(const ProbeBatches& batches) {
  auto conn =
      Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI);
  if (!conn) return std::unexpected(StoreError::sqlite(conn.error()));
  if (auto r = conn->exec(batches.word); !r) {
    return std::unexpected(StoreError::missing_capability("fts5/unicode61: " + r.error().message));
  }
  if (auto r = conn->exec(batches.trigram); !r) {
    return std::unexpected(
        StoreError::missing_capability("fts5/trigram contentless-delete: " + r.error().message));
  }
  auto query = conn->prepare(batches.match);
  if (!query)
    return std::unexpected(StoreError::missing_capability("fts5 match: " + query.error().message));
  auto row = query->step();
  if (!row)
    return std::unexpected(StoreError::missing_capability("fts5 match: " + row.error().message));
  if (!*row)
    return std::unexpected(StoreError::missing_capability("fts5 match: query returned no row"));
  // A count(*) query yields one row even without a match, so the value has to be checked too. The
  // default word batch inserts a single matching row, hence 1.
  if (query->column_int(0) != 1)
    return std::unexpected(StoreError::missing_capability("fts5 match returned no row"));
  return {};
}

// Must run outside a transaction, where SQLite ignores changes to foreign_keys. That setting
// belongs to the connection, and the ON DELETE CASCADE of links depends on it. With secure_delete
// on, deleted content is overwritten with zeros.
std::expected<void, StoreError> apply_writer_pragmas(Connection& conn) {
  if (auto r = conn.exec("PRAGMA journal_mode = WAL;\n"
                         "         PRAGMA synchronous = NORMAL;\n"
                         "         PRAGMA busy_timeout = 5000;\n"
                         "         PRAGMA secure_delete = ON;\n"
                         "         PRAGMA foreign_keys = ON;");
      !r) {
    return std::unexpected(StoreError::sqlite(r.error()));
  }
  sqlite3_limit(conn.handle(), SQLITE_LIMIT_SQL_LENGTH, 65536);
  // A log grown by a large batch shrinks back once it is checkpointed.
  if (auto r = conn.exec("PRAGMA journal_size_limit = 67108864;"); !r)
    return std::unexpected(StoreError::sqlite(r.error()));
  return {};
}

// With synchronous off, a power loss during the build can corrupt the file. Pair this with
// end_bulk_build on the same connection, since the settings otherwise stay relaxed until it
// closes.
std::expected<void, SqliteFailure> begin_bulk_build(Connection& conn) {
  return conn.exec("PRAGMA synchronous = OFF; PRAGMA secure_delete = OFF;");
}

void end_bulk_build(Connection& conn) {
  (void)conn.exec("PRAGMA synchronous = NORMAL; PRAGMA secure_delete = ON;");
}

void release_bulk_memory(Connection& conn) {
  sqlite3_db_release_memory(conn.handle());
  // The build's buffers went back to the allocator; hand its free pages to
  // the system too, so the program shrinks back once the build is over.
  malloc_trim(0);
}

std::expected<OpenedIndex, StoreError> open_index_schema(const std::filesystem::path& file,
                                                         std::string_view canonical_root) {
  tighten_index_files(file);
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) {
    if (auto conn = try_reuse(file, canonical_root)) {
      // A failure at this point is returned to the caller; it does not lead to the file being
      // recreated.
      if (auto r = prepare_trigram_totals(*conn); !r)
        return std::unexpected(StoreError::sqlite(r.error()));
      // Read before the connection is moved into the result, because the moved-from one can no
      // longer be queried.
      bool complete = is_build_complete(*conn);
      return OpenedIndex{std::move(*conn), complete};
    }
  }
  // Reached when there is no file or it was not reusable. The side files must go with it, so that
  // a leftover log is not paired with the new database.
  if (auto removed = remove_index_files(file); !removed) {
    return std::unexpected(StoreError::io(removed.error()));
  }
  // Created here first so that SQLite never makes it with its default 0644.
  if (int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      fd >= 0) {
    ::close(fd);
  }
  auto conn = Connection::open(sqlite_filename(file), kWriterNew);
  if (!conn) return std::unexpected(StoreError::sqlite(conn.error()));
  if (auto r = apply_writer_pragmas(*conn); !r) return std::unexpected(r.error());
  if (auto r = conn->exec(kCreateSchema); !r) {
    // Execution stops at the first failing statement, which can leave the BEGIN open; the rollback
    // discards the half-made schema.
    if (conn->in_transaction()) (void)conn->exec("ROLLBACK");
    return std::unexpected(StoreError::sqlite(r.error()));
  }
  if (auto r = meta_set(*conn, "canonical_root", canonical_root); !r)
    return std::unexpected(r.error());
  // Until this is changed to "true", a later open reuses the file but reports it as incomplete.
  if (auto r = meta_set(*conn, "build_complete", "false"); !r) return std::unexpected(r.error());
  if (auto r = prepare_trigram_totals(*conn); !r)
    return std::unexpected(StoreError::sqlite(r.error()));
  return OpenedIndex{std::move(*conn), false};
}

std::expected<Connection, IndexError> open_reader(const std::filesystem::path& file) {
  auto conn = Connection::open(sqlite_filename(file), SQLITE_OPEN_READWRITE);
  if (!conn) return std::unexpected(IndexError::sqlite(conn.error()));
  // The order matters: query_only also blocks CREATE, so the temporary vocabulary table has to
  // exist before it is switched on. That table belongs to this connection and lists the terms of
  // docs_fts, one row each.
  for (const char* sql : {"PRAGMA busy_timeout = 5000;",
                          "CREATE VIRTUAL TABLE IF NOT EXISTS temp.docs_fts_vocab\n"
                          "         USING fts5vocab('main', 'docs_fts', 'row')",
                          "PRAGMA query_only = ON;"}) {
    if (auto r = conn->exec(sql); !r) return std::unexpected(IndexError::sqlite(r.error()));
  }
  return std::move(*conn);
}

// Copies the log into the database and cuts it to zero bytes. The result is ignored, so a
// checkpoint held up by another connection goes unreported.
void checkpoint_and_truncate(Connection& conn) {
  (void)conn.exec("PRAGMA wal_checkpoint(TRUNCATE);");
}

std::expected<void, IoFailure> remove_index_files(const std::filesystem::path& file) {
  // Scratch files that earlier builds kept beside the index go too.
  std::vector<std::string> suffixes{"", "-wal", "-shm", "-trigram"};
  for (unsigned part = 0; part < 8; ++part) suffixes.push_back("-part" + std::to_string(part));
  for (const auto& suffix : suffixes) {
    std::string path = file.string() + suffix;
    // A missing file counts as removed, and so does ENOTDIR, where a parent of the path is not a
    // directory. Any other failure ends the loop, leaving the remaining suffixes in place.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) continue;
    if (errno == EISDIR) {
      // A folder where the index file belongs is in the way of a cache
      // nobody else writes: it goes, with what it holds.
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
      if (!ec) continue;
      return std::unexpected(IoFailure{describe_errno(ec.value())});
    }
    return std::unexpected(IoFailure{describe_errno(errno)});
  }
  return {};
}

// A missing key and a failed query both give nullopt. For try_reuse, a database without a meta
// table is therefore simply not reusable.
std::optional<std::string> meta_get(Connection& conn, std::string_view key) {
  auto stmt = conn.prepare("SELECT value FROM meta WHERE key = ?1");
  if (!stmt) return std::nullopt;
  stmt->bind(1, key);
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  return stmt->column_text(0);
}

std::expected<void, StoreError> meta_set(Connection& conn, std::string_view key,
                                         std::string_view value) {
  auto stmt = conn.prepare(
      "INSERT INTO meta(key, value) VALUES(?1, ?2)\n"
      "         ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!stmt) return std::unexpected(StoreError::sqlite(stmt.error()));
  stmt->bind(1, key).bind(2, value);
  if (auto r = stmt->run(); !r) return std::unexpected(StoreError::sqlite(r.error()));
  return {};
}

// An absent value never equals "true", so a missing key or a read error counts as an unfinished
// build.
bool is_build_complete(Connection& conn) { return meta_get(conn, "build_complete") == "true"; }

}  // namespace lirn::workspace_index
