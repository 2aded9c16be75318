#pragma once

// The word table's ranking: FTS5's bm25() computed the same way, with the
// document lengths of the search running on the thread when it has them.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "workspace_index/sqlite_connection.h"

namespace lirn::workspace_index {

struct DocumentLengths;

// The lengths the rank function reads while it is alive on this thread
// (none: it reads the tables' size records).
class RankLengthsScope {
 public:
  explicit RankLengthsScope(const DocumentLengths* lengths);
  ~RankLengthsScope();
  RankLengthsScope(const RankLengthsScope&) = delete;
  RankLengthsScope& operator=(const RankLengthsScope&) = delete;

 private:
  const DocumentLengths* saved_;
};

// Registers the rank functions on a connection once.
std::expected<void, SqliteFailure> ensure_rank_functions(Connection& conn);

// The `limit` best rows of a MATCH of `expression` (an OR of phrases) on the
// word table (name weighted 10, body 1), best first, ties by rowid, each
// with the rank FTS5's bm25() gives it, to the bit. Counts the phrases'
// documents from the matched rows, not from a second pass as bm25() does.
// Uses the lengths of the search running on the thread.
std::expected<std::vector<std::pair<std::int64_t, double>>, SqliteFailure> ranked_matches(
    Connection& conn, std::string_view expression, std::int64_t limit);

// Each row of a MATCH of `expression` (an OR of phrases) on the word table,
// in rowid order, with the phrases it holds (phrases ascending), each with
// its count of instances over both columns.
using PhraseCount = std::pair<int, double>;
std::expected<void, SqliteFailure> for_each_phrase_count(
    Connection& conn, std::string_view expression,
    const std::function<void(std::int64_t id, std::span<const PhraseCount> phrases)>& on_row);

// bm25()'s steps, shared by the word and substring rankings so their
// doubles are FTS5's to the bit: a phrase's weight from the rows it is in,
// a row's term from its count `f` and length, and the `limit` best rows (rank
// ascending, ties by rowid), best first.
double bm25_idf(std::int64_t rows, std::int64_t hits);
double bm25_term(double idf, double f, double length, double average_length);
void keep_best_ranked(std::vector<std::pair<std::int64_t, double>>& ranked, std::int64_t limit);

}  // namespace lirn::workspace_index
