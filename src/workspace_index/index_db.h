#pragma once

// The index database file: location, schema, validation, connection settings,
// the capability probe and the meta table.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "workspace_index/errors.h"
#include "workspace_index/sqlite_connection.h"

namespace lirn::workspace_index {

// 2: the trigram table keeps no positions, `links` no line text, the word
// table one prefix index; a file of version 1 is rebuilt.
inline constexpr int kSchemaVersion = 3;

// <cache>/workspace-index/<sha256 hex of the canonical root>.db
std::filesystem::path index_db_path(const std::filesystem::path& cache_dir,
                                    std::string_view canonical_root);

// The three batches and the query the probe runs; tests swap one for a batch
// that fails.
struct ProbeBatches {
  const char* word;
  const char* trigram;
  const char* match;
};
const ProbeBatches& default_probe_batches();

// Checks on an in-memory database that this SQLite has what the index uses.
std::expected<void, StoreError> probe_sqlite_capabilities(
    const ProbeBatches& batches = default_probe_batches());

struct OpenedIndex {
  Connection writer;
  bool build_complete = false;
};

// Reuses the file when its version, root and tables are right; otherwise
// deletes it with its companions and creates it afresh.
std::expected<OpenedIndex, StoreError> open_index_schema(const std::filesystem::path& file,
                                                         std::string_view canonical_root);

std::expected<void, StoreError> apply_writer_pragmas(Connection& conn);

// Settings for one batch of a first build: the index is a cache rebuilt
// from the files, so a crash mid-build costs only a rebuild, and secure
// delete has nothing to hide in rows being written for the first time.
// (Larger FTS5 pending buffers were measured and made the build slower.)
// begin_bulk_build runs before the batch's transaction, end_bulk_build after
// it, always; release_bulk_memory once the build is over.
std::expected<void, SqliteFailure> begin_bulk_build(Connection& conn);
void end_bulk_build(Connection& conn);
void release_bulk_memory(Connection& conn);

// A query-only connection for one search or backlinks request; never creates
// the file.
std::expected<Connection, IndexError> open_reader(const std::filesystem::path& file);

// Copies the write-ahead log into the file and truncates it to nothing,
// when no reader holds it; a busy log is left for the next time.
void checkpoint_and_truncate(Connection& conn);

// Deletes the file, then its -wal and -shm companions; missing ones are
// skipped, the first other failure is returned.
std::expected<void, IoFailure> remove_index_files(const std::filesystem::path& file);

std::optional<std::string> meta_get(Connection& conn, std::string_view key);
std::expected<void, StoreError> meta_set(Connection& conn, std::string_view key,
                                         std::string_view value);
bool is_build_complete(Connection& conn);

}  // namespace lirn::workspace_index
