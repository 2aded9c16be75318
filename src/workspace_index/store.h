#pragma once

// Reading and changing the indexed documents through the writer connection.
// A document with id N has one `documents` row, rows with rowid N in both
// full-text tables and its `links` rows; every operation changes them
// together. Functions ending in _rows run inside the caller's transaction;
// the others open their own.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/crypto/sha256.h"
#include "workspace_index/errors.h"
#include "workspace_index/links.h"
#include "workspace_index/sqlite_connection.h"
#include "workspace_index/trigram_totals.h"

namespace lirn::workspace_index {

// Bodies longer than this are indexed as the empty text (findable by name).
inline constexpr std::size_t kMaxIndexedBodyBytes = 8'388'608;

struct DocumentUpsert {
  std::optional<std::int64_t> mtime_ms;
  std::string rel_path;
  std::string name;
  std::string body;
  std::int64_t size = 0;
};

struct IndexedFileStat {
  std::optional<std::int64_t> mtime_ms;
  std::int64_t size = 0;
};

template <typename T>
using IndexResult = std::expected<T, IndexError>;

IndexResult<std::optional<std::int64_t>> find_document_id(Connection& conn,
                                                          std::string_view rel_path);

IndexResult<bool> delete_document_rows(Connection& conn, std::string_view rel_path);
IndexResult<bool> remove_document(Connection& conn, std::string_view rel_path);

// True when the content rows were rewritten; false when only the stored time
// and size changed (same body hash and name).
IndexResult<bool> upsert_document_rows(Connection& conn, const DocumentUpsert& doc);
IndexResult<bool> upsert_document(Connection& conn, const DocumentUpsert& doc);

// `fresh_id`: the id was drawn for a new document, so it has no rows yet.
IndexResult<void> reindex_document(Connection& conn, std::int64_t id, std::string_view name,
                                   std::string_view indexed_body, bool fresh_id = false);

// The rows of a document new to the index (its path not yet stored), with
// its indexed body's digest and links worked out by the caller, as
// `upsert_document_rows` would write them; the full-text rows are left to
// the caller when `text_rows` is false. Gives the new id.
IndexResult<std::int64_t> insert_new_document_rows(Connection& conn, const DocumentUpsert& doc,
                                                   const crypto::Sha256Digest& digest,
                                                   const std::vector<ExtractedLink>& links,
                                                   bool text_rows);

// Documents strictly below the folder, compared byte for byte: the folder
// "Notes" never lists "notes/a.md".
IndexResult<std::vector<std::pair<std::int64_t, std::string>>> list_documents_under(
    Connection& conn, std::string_view folder);
IndexResult<std::uint64_t> remove_folder(Connection& conn, std::string_view folder);

// Moves the document at `old_path` and every document below it as a folder.
IndexResult<std::uint64_t> rename_path(Connection& conn, std::string_view old_path,
                                       std::string_view new_path);

IndexResult<std::uint64_t> count_documents(Connection& conn);
IndexResult<std::unordered_map<std::string, IndexedFileStat>> list_indexed_documents(
    Connection& conn);

// Runs `body` inside BEGIN DEFERRED ... COMMIT, rolling back on failure.
// Every transaction that changes documents commits through here.
template <typename T, typename Body>
IndexResult<T> in_transaction(Connection& conn, Body&& body) {
  if (auto r = conn.exec("BEGIN DEFERRED"); !r)
    return std::unexpected(IndexError::sqlite(r.error()));
  IndexResult<T> result = body();
  if (result) {
    if (auto r = settle_trigram_totals(conn); !r)
      result = std::unexpected(IndexError::sqlite(r.error()));
    else if (auto c = conn.exec("COMMIT"); !c)
      result = std::unexpected(IndexError::sqlite(c.error()));
  }
  if (!result && conn.in_transaction()) (void)conn.exec("ROLLBACK");
  return result;
}

}  // namespace lirn::workspace_index
