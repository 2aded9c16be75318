/*
 * Keeps the trigram table's row and token totals right when rows are deleted. A delete adds the
 * row's sizes to a one-row temp table, and settling subtracts the noted sums from the stored
 * record and clears the note. prepare_trigram_totals must run first on the connection, as it
 * creates that temp table; it also recounts the totals from the size records. Inside a transaction
 * the deletes pile up until settle_trigram_totals is called, while outside one a noted delete is
 * settled at once.
 */
#include "workspace_index/trigram_totals.h"

#include <optional>
#include <span>
#include <string>

#include "workspace_index/fts5_record.h"

namespace lirn::workspace_index {
namespace {

constexpr const char* kStored = "SELECT block FROM docs_trigram_data WHERE id = 1";
constexpr const char* kStore = "REPLACE INTO docs_trigram_data (id, block) VALUES (1, ?1)";
constexpr const char* kRowSizes = "SELECT sz FROM docs_trigram_docsize WHERE id = ?1";
constexpr const char* kAllSizes = "SELECT sz FROM docs_trigram_docsize";
constexpr const char* kDelete = "DELETE FROM docs_trigram WHERE rowid = ?1";
// One row: what this transaction's deletes took out of the table. A temp
// table, so that a rollback forgets it with the deletes.
constexpr const char* kPrepareRemoved =
    "CREATE TEMP TABLE IF NOT EXISTS trigram_removed (\n"
    "  rows INTEGER NOT NULL, name INTEGER NOT NULL, body INTEGER NOT NULL);\n"
    "INSERT INTO temp.trigram_removed SELECT 0, 0, 0\n"
    "  WHERE NOT EXISTS (SELECT 1 FROM temp.trigram_removed);";
constexpr const char* kRemoved = "SELECT rows, name, body FROM temp.trigram_removed";
constexpr const char* kNoteRemoved =
    "UPDATE temp.trigram_removed SET rows = rows + 1, name = name + ?1, body = body + ?2";
constexpr const char* kForgetRemoved =
    "UPDATE temp.trigram_removed SET rows = 0, name = 0, body = 0";

// A row's size record: its tokens per column.
std::optional<std::array<std::int64_t, 2>> column_sizes(std::span<const std::uint8_t> record) {
  // More than two values isn't a record of this table; a missing column stays 0.
  auto values = read_fts5_varints(record);
  if (!values || values->size() > 2) return std::nullopt;
  std::array<std::int64_t, 2> sizes{};
  for (std::size_t c = 0; c < values->size(); ++c)
    sizes[c] = static_cast<std::int64_t>((*values)[c]);
  return sizes;
}

// Outside a transaction, or inside one after FTS5 wrote what it held (see
// settle_trigram_totals).
std::expected<void, SqliteFailure> store_totals(Connection& conn, const TrigramTotals& totals) {
  // Varints are written from unsigned values, so a negative total is stored as 0 rather than as a
  // huge number.
  const auto count = [](std::int64_t n) { return static_cast<std::uint64_t>(n < 0 ? 0 : n); };
  std::string record;
  // Row count first, then name and body tokens: the order read_trigram_totals expects.
  append_fts5_varint(record, count(totals.rows));
  for (std::int64_t t : totals.tokens) append_fts5_varint(record, count(t));
  auto stmt = conn.cached(kStore);
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind_blob(1,
                  std::span(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()));
  return stmt->run();
}

// The totals a fresh build of the table's rows would store.
std::expected<TrigramTotals, SqliteFailure> count_totals(Connection& conn) {
  TrigramTotals totals;
  auto stmt = conn.prepare(kAllSizes);
  if (!stmt) return std::unexpected(stmt.error());
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    const auto sizes = column_sizes(stmt->column_blob(0));
    if (!sizes) continue;  // not a size record: nothing FTS5 counted either
    ++totals.rows;
    for (std::size_t c = 0; c < sizes->size(); ++c) totals.tokens[c] += (*sizes)[c];
  }
  return totals;
}

}  // namespace

std::expected<TrigramTotals, SqliteFailure> read_trigram_totals(Connection& conn) {
  TrigramTotals totals;
  auto stmt = conn.cached(kStored);
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return totals;
  const auto values = read_fts5_varints(stmt->column_blob(0));
  // A record that can't be read counts as zero totals, like a missing one, and columns absent from
  // a shorter record stay 0.
  if (!values || values->empty()) return totals;
  totals.rows = static_cast<std::int64_t>((*values)[0]);
  for (std::size_t c = 1; c < values->size() && c <= totals.tokens.size(); ++c)
    totals.tokens[c - 1] = static_cast<std::int64_t>((*values)[c]);
  return totals;
}

std::expected<void, SqliteFailure> prepare_trigram_totals(Connection& conn) {
  if (auto r = conn.exec(kPrepareRemoved); !r) return r;
  auto stored = read_trigram_totals(conn);
  if (!stored) return std::unexpected(stored.error());
  auto counted = count_totals(conn);
  if (!counted) return std::unexpected(counted.error());
  // Leaves the table unwritten when the recount agrees with what is stored.
  if (*counted == *stored) return {};
  return store_totals(conn, *counted);
}

std::expected<void, SqliteFailure> delete_trigram_row(Connection& conn, std::int64_t id) {
  // The sizes have to be read before the delete, because FTS5 removes the row's size record along
  // with it.
  std::optional<std::array<std::int64_t, 2>> sizes;
  {
    auto stmt = conn.cached(kRowSizes);
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, id);
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (*row) sizes = column_sizes(stmt->column_blob(0));
  }
  {
    auto stmt = conn.cached(kDelete);
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, id);
    if (auto r = stmt->run(); !r) return r;
  }
  // An id with no readable size record leaves the note, and so the totals, untouched.
  if (!sizes) return {};
  {
    // Adds to what earlier deletes in the transaction noted, so one settling covers them all.
    auto stmt = conn.cached(kNoteRemoved);
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, (*sizes)[0]).bind(2, (*sizes)[1]);
    if (auto r = stmt->run(); !r) return r;
  }
  if (!conn.in_transaction()) return settle_trigram_totals(conn);
  return {};
}

std::expected<void, SqliteFailure> settle_trigram_totals(Connection& conn) {
  TrigramTotals removed;
  {
    auto stmt = conn.cached(kRemoved);
    if (!stmt) return std::unexpected(stmt.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (*row) removed = {stmt->column_int(0), {stmt->column_int(1), stmt->column_int(2)}};
  }
  // No deletes noted: the stored record and FTS5's state are left alone.
  if (removed.rows == 0) return {};
  // Clearing the note keeps a second call from subtracting the same rows again.
  if (auto r = conn.exec(kForgetRemoved); !r) return r;
  // FTS5 keeps the totals of a table changed in this transaction in memory
  // and writes them back at commit; a savepoint makes it write them now and
  // read them afresh on its next change, so the record written here stays.
  if (conn.in_transaction())
    if (auto r = conn.exec("SAVEPOINT trigram_totals; RELEASE trigram_totals;"); !r) return r;
  // Read only after the savepoint, so that it includes what FTS5 has added in this transaction.
  // With 10 rows and 500 body tokens stored, and 2 rows with 90 body tokens noted, 8 and 410 are
  // written back.
  auto totals = read_trigram_totals(conn);
  if (!totals) return std::unexpected(totals.error());
  totals->rows -= removed.rows;
  for (std::size_t c = 0; c < removed.tokens.size(); ++c) totals->tokens[c] -= removed.tokens[c];
  return store_totals(conn, *totals);
}

}  // namespace lirn::workspace_index
