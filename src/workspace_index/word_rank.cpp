#include "workspace_index/word_rank.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "workspace_index/document_lengths.h"

namespace lirn::workspace_index {
namespace {

// lirn_bm25 is FTS5's bm25() (the trigram table's default rank) computed
// the same way, with document lengths from memory when the search has them.
// A search collects each matched row's counts through it instead (see
// RankParts) and ranks them after the match.
constexpr const char* kWordStatement =
    "SELECT lirn_bm25_word(docs_fts, 10, 1) FROM docs_fts WHERE docs_fts MATCH ?1";
// Each row's instances per phrase, both columns counted alike.
constexpr const char* kCountStatement =
    "SELECT lirn_bm25_word(docs_fts, 1, 1) FROM docs_fts WHERE docs_fts MATCH ?1";

// The lengths of the search running on this thread; the rank function runs
// inside sqlite3_step on the same thread.
thread_local const DocumentLengths* t_lengths = nullptr;

// What bm25() needs of one match, gathered while it runs: the table's row and
// token totals, and per row its length and each phrase's weighted count.
// Each phrase's document count, which bm25() takes from a second pass over
// the phrase's rows, is counted from the rows themselves: the search's
// expressions are ORs of phrases, so every row a phrase matches is visited.
struct RankParts {
  struct Row {
    sqlite3_int64 id = 0;
    double length = 0;
    std::uint32_t first = 0, count = 0;  // its entries in `counts`
  };
  bool started = false;
  int phrases = 0;
  sqlite3_int64 rows = 0, tokens = 0;
  std::vector<sqlite3_int64> documents;  // per phrase: rows it matched
  std::vector<Row> matched;
  std::vector<std::pair<int, double>> counts;  // (phrase, weighted count), phrases ascending
  std::vector<double> scratch;
  std::vector<char> seen;

  // Empties it, keeping its buffers for the next match on the thread.
  void reset() {
    started = false;
    phrases = 0;
    rows = tokens = 0;
    documents.clear();
    matched.clear();
    counts.clear();
  }
};
thread_local RankParts* t_parts = nullptr;

struct RankData {
  int phrases = 0;
  double avgdl = 0;
  std::vector<double> idf, freq;
};

// Per query, as bm25() computes it: the average document length and each
// phrase's inverse document frequency.
int rank_data(const Fts5ExtensionApi* api, Fts5Context* fts, RankData** out) {
  auto* data = static_cast<RankData*>(api->xGetAuxdata(fts, 0));
  if (data) {
    *out = data;
    return SQLITE_OK;
  }
  auto owned = std::make_unique<RankData>();
  owned->phrases = api->xPhraseCount(fts);
  owned->idf.assign(static_cast<std::size_t>(owned->phrases), 0.0);
  owned->freq.assign(static_cast<std::size_t>(owned->phrases), 0.0);
  sqlite3_int64 rows = 0, tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc == SQLITE_OK) owned->avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
  for (int i = 0; rc == SQLITE_OK && i < owned->phrases; ++i) {
    sqlite3_int64 hits = 0;
    rc = api->xQueryPhrase(fts, i, &hits, [](const Fts5ExtensionApi*, Fts5Context*, void* count) {
      ++*static_cast<sqlite3_int64*>(count);
      return SQLITE_OK;
    });
    if (rc == SQLITE_OK) {
      double idf =
          std::log((static_cast<double>(rows - hits) + 0.5) / (static_cast<double>(hits) + 0.5));
      if (idf <= 0.0) idf = 1e-6;
      owned->idf[static_cast<std::size_t>(i)] = idf;
    }
  }
  if (rc != SQLITE_OK) return rc;
  data = owned.release();
  // On failure SQLite has already called the destructor.
  rc = api->xSetAuxdata(fts, data, [](void* p) { delete static_cast<RankData*>(p); });
  if (rc != SQLITE_OK) return rc;
  *out = data;
  return SQLITE_OK;
}

// bm25() step for step, so the doubles come out bit for bit the same; the
// row's length comes from the search's lengths when they know the row.
// The row's token count, from the search's lengths when they know the row.
template <bool kTrigram>
int row_length(const Fts5ExtensionApi* api, Fts5Context* fts, int* tokens) {
  *tokens = -1;
  if (t_lengths) {
    const auto& known = kTrigram ? t_lengths->trigram : t_lengths->word;
    const sqlite3_int64 rowid = api->xRowid(fts);
    if (rowid >= 0 && static_cast<std::uint64_t>(rowid) < known.size())
      *tokens = known[static_cast<std::size_t>(rowid)];
  }
  return *tokens < 0 ? api->xColumnSize(fts, -1, tokens) : SQLITE_OK;
}

// Gathers one row's parts, summed in the order bm25() sums them.
template <bool kTrigram>
int collect_row(const Fts5ExtensionApi* api, Fts5Context* fts, int nval, sqlite3_value** values,
                RankParts& parts) {
  int rc = SQLITE_OK;
  if (!parts.started) {
    parts.started = true;
    parts.phrases = api->xPhraseCount(fts);
    parts.documents.assign(static_cast<std::size_t>(parts.phrases), 0);
    parts.scratch.assign(static_cast<std::size_t>(parts.phrases), 0.0);
    parts.seen.assign(static_cast<std::size_t>(parts.phrases), 0);
    rc = api->xRowCount(fts, &parts.rows);
    if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &parts.tokens);
    if (rc != SQLITE_OK) return rc;
  }
  int instances = 0;
  rc = api->xInstCount(fts, &instances);
  for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
    int phrase = 0, column = 0, offset = 0;
    rc = api->xInst(fts, i, &phrase, &column, &offset);
    if (rc == SQLITE_OK && phrase >= 0 && phrase < parts.phrases) {
      const double w = (nval > column) ? sqlite3_value_double(values[column]) : 1.0;
      parts.scratch[static_cast<std::size_t>(phrase)] += w;
      parts.seen[static_cast<std::size_t>(phrase)] = 1;
    }
  }
  int tokens = 0;
  if (rc == SQLITE_OK) rc = row_length<kTrigram>(api, fts, &tokens);
  if (rc != SQLITE_OK) return rc;
  RankParts::Row row{api->xRowid(fts), static_cast<double>(tokens),
                     static_cast<std::uint32_t>(parts.counts.size()), 0};
  for (int i = 0; i < parts.phrases; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (!parts.seen[at]) continue;
    ++parts.documents[at];
    parts.counts.emplace_back(i, parts.scratch[at]);
    ++row.count;
    parts.scratch[at] = 0.0;
    parts.seen[at] = 0;
  }
  parts.matched.push_back(row);
  return SQLITE_OK;
}

template <bool kTrigram>
void rank_function(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int nval,
                   sqlite3_value** values) {
  if (t_parts) {
    if (int rc = collect_row<kTrigram>(api, fts, nval, values, *t_parts); rc != SQLITE_OK)
      sqlite3_result_error_code(ctx, rc);
    return;
  }
  const double k1 = 1.2;
  const double b = 0.75;
  RankData* data = nullptr;
  int rc = rank_data(api, fts, &data);
  int instances = 0;
  if (rc == SQLITE_OK) {
    std::fill(data->freq.begin(), data->freq.end(), 0.0);
    rc = api->xInstCount(fts, &instances);
  }
  for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
    int phrase = 0, column = 0, offset = 0;
    rc = api->xInst(fts, i, &phrase, &column, &offset);
    if (rc == SQLITE_OK) {
      const double w = (nval > column) ? sqlite3_value_double(values[column]) : 1.0;
      data->freq[static_cast<std::size_t>(phrase)] += w;
    }
  }
  double D = 0.0;
  if (rc == SQLITE_OK) {
    int tokens = 0;
    rc = row_length<kTrigram>(api, fts, &tokens);
    D = static_cast<double>(tokens);
  }
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  double score = 0.0;
  for (int i = 0; i < data->phrases; ++i) {
    const double f = data->freq[static_cast<std::size_t>(i)];
    score += data->idf[static_cast<std::size_t>(i)] *
             ((f * (k1 + 1.0)) / (f + k1 * (1 - b + b * D / data->avgdl)));
  }
  sqlite3_result_double(ctx, -1.0 * score);
}

class PartsScope {
 public:
  explicit PartsScope(RankParts* parts) : saved_(t_parts) { t_parts = parts; }
  ~PartsScope() { t_parts = saved_; }
  PartsScope(const PartsScope&) = delete;
  PartsScope& operator=(const PartsScope&) = delete;

 private:
  RankParts* saved_;
};

}  // namespace

RankLengthsScope::RankLengthsScope(const DocumentLengths* lengths) : saved_(t_lengths) {
  t_lengths = lengths;
}

RankLengthsScope::~RankLengthsScope() { t_lengths = saved_; }

// Registers the rank functions on a connection once.
std::expected<void, SqliteFailure> ensure_rank_functions(Connection& conn) {
  static const char kMark[] = "lirn_bm25";
  if (sqlite3_get_clientdata(conn.handle(), kMark)) return {};
  fts5_api* fts5 = nullptr;
  {
    auto stmt = conn.prepare("SELECT fts5(?1)");
    if (!stmt) return std::unexpected(stmt.error());
    sqlite3_bind_pointer(stmt->handle(), 1, &fts5, "fts5_api_ptr", nullptr);
    if (auto r = stmt->step(); !r) return std::unexpected(r.error());
  }
  if (!fts5) return std::unexpected(SqliteFailure{SQLITE_ERROR, "fts5 is not available"});
  for (auto [name, fn] : {std::pair{"lirn_bm25_word", &rank_function<false>}}) {
    if (int rc = fts5->xCreateFunction(fts5, name, nullptr, fn, nullptr); rc != SQLITE_OK)
      return std::unexpected(SqliteFailure{rc, sqlite3_errstr(rc)});
  }
  // Any non-null value marks the connection; nothing to free.
  sqlite3_set_clientdata(conn.handle(), kMark, const_cast<char*>(kMark), nullptr);
  return {};
}

std::expected<std::vector<std::pair<std::int64_t, double>>, SqliteFailure> ranked_matches(
    Connection& conn, std::string_view expression, std::int64_t limit) {
  if (auto r = ensure_rank_functions(conn); !r) return std::unexpected(r.error());
  thread_local RankParts parts;
  parts.reset();
  {
    const PartsScope scope(&parts);
    auto stmt = conn.cached(kWordStatement);
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, expression);
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
    }
  }
  std::vector<double> idf(parts.documents.size(), 0.0);
  for (std::size_t i = 0; i < idf.size(); ++i) idf[i] = bm25_idf(parts.rows, parts.documents[i]);
  const double avgdl = static_cast<double>(parts.tokens) / static_cast<double>(parts.rows);
  std::vector<std::pair<std::int64_t, double>> ranked;
  ranked.reserve(parts.matched.size());
  for (const auto& row : parts.matched) {
    // A phrase absent from the row adds exactly +0.0 in bm25(): skipped.
    double score = 0.0;
    const double D = row.length;
    for (std::uint32_t k = row.first; k < row.first + row.count; ++k) {
      const auto [phrase, f] = parts.counts[k];
      score += bm25_term(idf[static_cast<std::size_t>(phrase)], f, D, avgdl);
    }
    ranked.emplace_back(row.id, -1.0 * score);
  }
  keep_best_ranked(ranked, limit);
  // A big match's buffers are not kept for the thread's life.
  if (parts.counts.capacity() > (1u << 20)) parts = RankParts{};
  return ranked;
}

// bm25() step for step, so the doubles come out bit for bit the same.
std::expected<void, SqliteFailure> for_each_phrase_count(
    Connection& conn, std::string_view expression,
    const std::function<void(std::int64_t id, std::span<const PhraseCount> phrases)>& on_row) {
  if (auto r = ensure_rank_functions(conn); !r) return std::unexpected(r.error());
  thread_local RankParts parts;
  parts.reset();
  {
    const PartsScope scope(&parts);
    auto stmt = conn.cached(kCountStatement);
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, expression);
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
    }
  }
  const std::span<const PhraseCount> counts(parts.counts);
  for (const auto& row : parts.matched) on_row(row.id, counts.subspan(row.first, row.count));
  if (parts.counts.capacity() > (1u << 20)) parts = RankParts{};
  return {};
}

double bm25_idf(std::int64_t rows, std::int64_t hits) {
  const double idf =
      std::log((static_cast<double>(rows - hits) + 0.5) / (static_cast<double>(hits) + 0.5));
  return idf <= 0.0 ? 1e-6 : idf;
}

double bm25_term(double idf, double f, double length, double average_length) {
  const double k1 = 1.2;
  const double b = 0.75;
  return idf * ((f * (k1 + 1.0)) / (f + k1 * (1 - b + b * length / average_length)));
}

void keep_best_ranked(std::vector<std::pair<std::int64_t, double>>& ranked, std::int64_t limit) {
  const auto better = [](const auto& x, const auto& y) {
    if (x.second < y.second) return true;
    if (y.second < x.second) return false;
    return x.first < y.first;
  };
  const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
  if (ranked.size() > keep) {
    std::nth_element(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep),
                     ranked.end(), better);
    ranked.resize(keep);
  }
  std::sort(ranked.begin(), ranked.end(), better);
}

}  // namespace lirn::workspace_index
