#pragma once

// The trigram table's totals: its row count and its tokens per column, which
// bm25 and the substring ranking divide by. The table is contentless with
// contentless_delete, so SQLite drops a deleted row's postings without its
// tokens and never takes the row out of the totals. Every delete of a
// trigram row goes through here instead: its stored sizes are noted, and the
// totals are put right before the transaction that deleted it commits, so
// they stay what a fresh build of the same notes stores.

#include <array>
#include <cstdint>
#include <expected>

#include "workspace_index/sqlite_connection.h"

namespace lirn::workspace_index {

struct TrigramTotals {
  std::int64_t rows = 0;
  std::array<std::int64_t, 2> tokens{};  // name, body

  std::int64_t all_tokens() const { return tokens[0] + tokens[1]; }
  bool operator==(const TrigramTotals&) const = default;
};

// The totals as stored (zero for a table that never held a row).
std::expected<TrigramTotals, SqliteFailure> read_trigram_totals(Connection& conn);

// Readies the writer `conn`: the connection's note of pending removals, and
// totals that an older build left too high (it never took deleted rows out)
// worked out again from the rows' sizes.
std::expected<void, SqliteFailure> prepare_trigram_totals(Connection& conn);

// Deletes the trigram row `id`, if any, noting its sizes. Outside a
// transaction the totals are settled at once.
std::expected<void, SqliteFailure> delete_trigram_row(Connection& conn, std::int64_t id);

// Takes the removals noted in this transaction out of the stored totals; run
// just before COMMIT.
std::expected<void, SqliteFailure> settle_trigram_totals(Connection& conn);

}  // namespace lirn::workspace_index
