/*
 * Keeps, per rowid, the total token count of a document in the word table and in the trigram
 * table. A load scans both docsize tables once, while a refresh looks up only the given ids
 * through cached statements. Both decode each size record with total_of_size_record and store the
 * sum through set_length, so -1 marks a missing row as well as a record that cannot be decoded.
 */
#include "workspace_index/document_lengths.h"

#include <limits>
#include <span>

namespace lirn::workspace_index {
namespace {

// The sum of a size record's column counts, as xColumnSize(-1) gives it, or
// -1 for a record that is not one.
std::int32_t total_of_size_record(std::span<const std::uint8_t> blob, int columns) {
  std::size_t at = 0;
  std::int32_t total = 0;
  for (int c = 0; c < columns; ++c) {
    if (at >= blob.size()) return -1;
    std::uint32_t value = 0;
    int used = 0;
    // SQLite's varint: seven bits a byte, high bit set on all but the last.
    for (;;) {
      // Five bytes carry 35 bits, enough for a 32-bit count, so a sixth byte rejects the record.
      // The bytes 0x81 0x00 decode to 128.
      if (at >= blob.size() || used == 5) return -1;
      const std::uint8_t byte = blob[at++];
      ++used;
      value = (value << 7) | (byte & 0x7F);
      if (!(byte & 0x80)) break;
    }
    total += static_cast<std::int32_t>(value);
  }
  // Bytes left after the last column also make the record invalid: 05 07 sums to 12, but 05 07 01
  // gives -1.
  return at == blob.size() ? total : -1;
}

constexpr int kIndexedColumns = 2;  // name, body
constexpr const char* kWordSizes = "SELECT id, sz FROM docs_fts_docsize";
constexpr const char* kTrigramSizes = "SELECT id, sz FROM docs_trigram_docsize";
constexpr const char* kWordSize = "SELECT sz FROM docs_fts_docsize WHERE id = ?1";
constexpr const char* kTrigramSize = "SELECT sz FROM docs_trigram_docsize WHERE id = ?1";

void set_length(std::vector<std::int32_t>& lengths, std::int64_t id, std::int32_t value) {
  if (id < 0 || id > std::numeric_limits<std::int32_t>::max()) return;
  const auto at = static_cast<std::size_t>(id);
  if (at >= lengths.size()) {
    // A -1 beyond the end is dropped, so clearing an unknown id never grows the vector. Storing id
    // 7 in a vector of three fills slots 3 to 6 with -1.
    if (value < 0) return;
    lengths.resize(at + 1, -1);
  }
  lengths[at] = value;
}

}  // namespace

std::expected<DocumentLengths, SqliteFailure> load_document_lengths(Connection& conn) {
  DocumentLengths lengths;
  for (auto [sql, out] :
       {std::pair{kWordSizes, &lengths.word}, std::pair{kTrigramSizes, &lengths.trigram}}) {
    auto stmt = conn.prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      set_length(*out, stmt->column_int(0),
                 total_of_size_record(stmt->column_blob(1), kIndexedColumns));
    }
    out->shrink_to_fit();
  }
  return lengths;
}

// On an error the ids already handled keep their new values, so `lengths` can be left partly
// refreshed.
std::expected<void, SqliteFailure> refresh_document_lengths(Connection& conn,
                                                            DocumentLengths& lengths,
                                                            const std::vector<std::int64_t>& ids) {
  for (auto [sql, out] :
       {std::pair{kWordSize, &lengths.word}, std::pair{kTrigramSize, &lengths.trigram}}) {
    for (std::int64_t id : ids) {
      auto stmt = conn.cached(sql);
      if (!stmt) return std::unexpected(stmt.error());
      stmt->bind(1, id);
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      // No row means the document is gone from this table, and its old count is overwritten with
      // -1.
      set_length(*out, id, *row ? total_of_size_record(stmt->column_blob(0), kIndexedColumns) : -1);
    }
  }
  return {};
}

}  // namespace lirn::workspace_index
