#include "workspace_index/search.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <unordered_set>

#include "workspace_index/snippet.h"
#include "workspace_index/substring.h"
#include "workspace_index/unicode.h"

namespace lirn::workspace_index {
namespace {

// Adds the time of its scope to a stats field, when stats are asked for.
class StageTimer {
 public:
  explicit StageTimer(double* sink) : sink_(sink), start_(std::chrono::steady_clock::now()) {}
  ~StageTimer() {
    if (sink_)
      *sink_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  double* sink_;
  std::chrono::steady_clock::time_point start_;
};

// lirn_bm25 is FTS5's bm25() (the trigram table's default rank) computed
// the same way, with document lengths from memory when the search has them.
// A search collects each matched row's counts through it instead (see
// RankParts) and ranks them after the match.
constexpr const char* kWordStatement =
    "SELECT lirn_bm25_word(docs_fts, 10, 1) FROM docs_fts WHERE docs_fts MATCH ?1";
// Each row's instances per phrase, both columns counted alike.
constexpr const char* kCountStatement =
    "SELECT lirn_bm25_word(docs_fts, 1, 1) FROM docs_fts WHERE docs_fts MATCH ?1";
constexpr const char* kVocabularyStatement =
    "SELECT term, doc FROM temp.docs_fts_vocab\n"
    "         WHERE length(term) BETWEEN ?1 AND ?2\n"
    "         LIMIT ?3";

constexpr const char* kDocumentStatement = "SELECT rel_path, name FROM documents WHERE id = ?1";
constexpr const char* kBodyStatement = "SELECT body FROM docs_fts WHERE rowid = ?1";

// The lengths of the search running on this thread; the rank function runs
// inside sqlite3_step on the same thread.
thread_local const DocumentLengths* t_lengths = nullptr;

class LengthsScope {
 public:
  explicit LengthsScope(const DocumentLengths* lengths) : saved_(t_lengths) { t_lengths = lengths; }
  ~LengthsScope() { t_lengths = saved_; }
  LengthsScope(const LengthsScope&) = delete;
  LengthsScope& operator=(const LengthsScope&) = delete;

 private:
  const DocumentLengths* saved_;
};

// Opens a read transaction unless the caller holds one; ends it on leaving.
class ReadScope {
 public:
  explicit ReadScope(Connection& conn) : conn_(conn), own_(!conn.in_transaction()) {
    if (!own_) return;
    if (auto r = conn_.exec("BEGIN"); !r) {
      own_ = false;
      failure_ = r.error();
    }
  }
  ~ReadScope() {
    if (own_ && conn_.in_transaction()) (void)conn_.exec("COMMIT");
  }
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;
  explicit operator bool() const { return !failure_; }
  const SqliteFailure& failure() const { return *failure_; }

 private:
  Connection& conn_;
  bool own_;
  std::optional<SqliteFailure> failure_;
};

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
      if (at >= blob.size() || used == 5) return -1;
      const std::uint8_t byte = blob[at++];
      ++used;
      value = (value << 7) | (byte & 0x7F);
      if (!(byte & 0x80)) break;
    }
    total += static_cast<std::int32_t>(value);
  }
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
    if (value < 0) return;
    lengths.resize(at + 1, -1);
  }
  lengths[at] = value;
}

bool is_separator(char32_t c) {
  if (is_white_space(c)) return true;
  if (c < 0x80) {
    if (c == '+') return false;
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
  }
  return c == 0x200B || (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) ||
         (c >= 0x3001 && c <= 0x3003) || (c >= 0x3008 && c <= 0x3011) ||
         (c >= 0x3014 && c <= 0x301F) || (c >= 0xFF01 && c <= 0xFF0F) ||
         (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
         (c >= 0xFF5B && c <= 0xFF65);
}

std::string quote_term(std::string_view term) {
  std::string out = "\"";
  for (char ch : term) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
  return out;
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

std::expected<void, SqliteFailure> run_ranked_match(Connection& conn, std::string_view expression,
                                                    std::int64_t row_limit, std::uint8_t stage,
                                                    std::vector<RankedCandidate>& out,
                                                    SearchStats* stats) {
  if (stats) ++stats->ranked_runs;
  auto ranked = ranked_matches(conn, expression, row_limit);
  if (!ranked) return std::unexpected(ranked.error());
  for (const auto& [id, rank] : *ranked) out.push_back({id, rank, stage});
  return {};
}

// The vocabulary table lives in the connection's temp schema. A reader opened
// by open_reader has it already; any other connection creates it here, and
// a failure to do so is the search's failure.
std::expected<void, SqliteFailure> ensure_vocabulary_table(Connection& conn) {
  auto exists = conn.cached("SELECT 1 FROM temp.sqlite_master WHERE name = 'docs_fts_vocab'");
  if (!exists) return std::unexpected(exists.error());
  auto row = exists->step();
  if (!row) return std::unexpected(row.error());
  if (*row) return {};
  return conn.exec(
      "CREATE VIRTUAL TABLE temp.docs_fts_vocab\n"
      "         USING fts5vocab('main', 'docs_fts', 'row')");
}

struct FuzzyTerm {
  std::u32string scalars;
  std::string text;
  std::size_t k = 0;
  DistanceMatcher matcher;
  std::int64_t rows_seen = 0;  // rows of this term's own length window
  std::vector<std::pair<std::string, std::int64_t>> accepted;
};

// Tokenizer output is valid UTF-8: characters are the non-continuation
// bytes, as SQLite's length() counts them.
std::size_t char_length(std::string_view term) {
  std::size_t length = 0;
  for (char ch : term) length += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return length;
}

// Hands vocabulary rows to the terms still taking them (k >= 1 and fewer
// than 30000 rows of their own length window seen). Each term looks only at
// the rows its window admits and stops after 30000 of them, exactly as a
// separate length-filtered query per term would.
class VariantPass {
  static_assert(kMaxQueryTerms <= 32, "one bit per query term");

 public:
  explicit VariantPass(std::vector<FuzzyTerm>& terms) : terms_(terms) {
    for (std::size_t i = 0; i < terms_.size(); ++i) {
      const auto& t = terms_[i];
      if (t.k == 0) continue;
      const std::size_t n = t.scalars.size();
      const std::size_t hi = n + t.k;
      if (wanted_.size() <= hi) wanted_.resize(hi + 1, 0);
      for (std::size_t len = n > t.k ? n - t.k : 0; len <= hi; ++len)
        wanted_[len] |= std::uint32_t{1} << i;
      ++open_;
    }
  }
  bool done() const { return open_ == 0; }
  bool wants(std::size_t length) const { return length < wanted_.size() && wanted_[length]; }

  // One row of `m` characters, in the vocabulary table's order.
  void offer(std::string_view term, std::size_t m, std::int64_t doc, SearchStats* stats) {
    if (!wants(m)) return;
    if (stats) ++stats->vocabulary_rows;
    const bool ascii = term.size() == m;
    bool decoded = false;
    for (std::uint32_t bits = wanted_[m]; bits; bits &= bits - 1) {
      auto& t = terms_[static_cast<std::size_t>(std::countr_zero(bits))];
      if (++t.rows_seen == kVocabularyRowLimit) close(t);
      if (term == t.text) continue;
      if (stats) ++stats->levenshtein_calls;
      std::optional<std::size_t> d;
      if (ascii) {
        d = t.matcher.distance_ascii(term);
      } else {
        if (!decoded) {
          scratch_.clear();
          for (std::size_t pos = 0; pos < term.size();) scratch_.push_back(next_scalar(term, pos));
          decoded = true;
        }
        d = t.matcher.distance(scratch_);
      }
      if (d) t.accepted.emplace_back(std::string(term), doc);
    }
  }

 private:
  void close(const FuzzyTerm& t) {
    const std::uint32_t bit = std::uint32_t{1} << static_cast<std::size_t>(&t - terms_.data());
    const std::size_t n = t.scalars.size();
    for (std::size_t len = n > t.k ? n - t.k : 0; len <= n + t.k; ++len) wanted_[len] &= ~bit;
    --open_;
  }

  std::vector<FuzzyTerm>& terms_;
  std::vector<std::uint32_t> wanted_;  // per length in characters, the terms taking it
  std::size_t open_ = 0;
  std::u32string scratch_;
};

std::pair<std::size_t, std::size_t> length_window(const std::vector<FuzzyTerm>& terms) {
  std::size_t low = std::numeric_limits<std::size_t>::max(), high = 0;
  for (const auto& t : terms) {
    if (t.k == 0) continue;
    low = std::min(low, t.scalars.size() > t.k ? t.scalars.size() - t.k : 0);
    high = std::max(high, t.scalars.size() + t.k);
  }
  return {low, high};
}

// One pass over the vocabulary table for every term with k >= 1, so repeated
// and multiple terms cost one scan.
std::expected<void, SqliteFailure> collect_variants(Connection& conn, std::vector<FuzzyTerm>& terms,
                                                    SearchStats* stats) {
  auto [low, high] = length_window(terms);
  if (high == 0) return {};
  if (auto r = ensure_vocabulary_table(conn); !r) return std::unexpected(r.error());
  auto stmt = conn.cached(kVocabularyStatement);
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind(1, static_cast<std::int64_t>(low))
      .bind(2, static_cast<std::int64_t>(high))
      .bind(3, std::int64_t{-1});
  VariantPass pass(terms);
  while (!pass.done()) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    const std::string_view term = stmt->column_text_view(0);
    pass.offer(term, char_length(term), stmt->column_int(1), stats);
  }
  return {};
}

// The same pass over a vocabulary loaded earlier, offered only the rows of
// the lengths some term wants, still in the table's order: each length's
// rows are marked block by block in a bitmap and read back in order. The
// rows no term wants are never touched, which on a large vocabulary were
// most of a search's memory traffic.
void collect_variants(const Vocabulary& vocabulary, std::vector<FuzzyTerm>& terms,
                      SearchStats* stats) {
  VariantPass pass(terms);
  struct Cursor {
    std::size_t length;
    const std::uint32_t* at;
    const std::uint32_t* end;
  };
  std::vector<Cursor> cursors;
  std::size_t end = 0;  // past the last row any cursor holds
  const auto& start = vocabulary.by_length_start;
  for (std::size_t len = 0; len + 1 < start.size(); ++len) {
    if (!pass.wants(len) || start[len] == start[len + 1]) continue;
    cursors.push_back({len, vocabulary.by_length.data() + start[len],
                       vocabulary.by_length.data() + start[len + 1]});
    end = std::max<std::size_t>(end, vocabulary.by_length[start[len + 1] - 1] + std::size_t{1});
  }
  constexpr std::size_t kBlock = 4096;
  std::array<std::uint64_t, kBlock / 64> marks;
  for (std::size_t base = 0; base < end && !pass.done(); base += kBlock) {
    // Lengths left by terms that have seen their 30000 rows are not marked.
    std::erase_if(cursors, [&](const Cursor& c) { return !pass.wants(c.length); });
    marks.fill(0);
    for (auto& c : cursors) {
      for (; c.at != c.end && *c.at < base + kBlock; ++c.at) {
        const std::size_t bit = *c.at - base;
        marks[bit / 64] |= std::uint64_t{1} << (bit % 64);
      }
    }
    for (std::size_t w = 0; w < marks.size() && !pass.done(); ++w) {
      for (std::uint64_t word = marks[w]; word && !pass.done(); word &= word - 1) {
        const auto& row =
            vocabulary.at(base + w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
        pass.offer(vocabulary.term(row), row.length, row.doc, stats);
      }
    }
  }
}

}  // namespace

std::vector<std::string> tokenize_query(std::string_view query) {
  std::vector<std::string> terms;
  std::u32string current;
  std::size_t term_chars = 0;
  bool dropping = false;
  const auto finish = [&] {
    if (!current.empty()) {
      std::string text;
      for (char32_t c : current) append_utf8(text, c);
      terms.push_back(std::move(text));
    }
    current.clear();
    term_chars = 0;
    dropping = false;
  };
  std::size_t pos = 0;
  for (std::size_t read = 0; read < kMaxQueryChars && pos < query.size(); ++read) {
    char32_t c = next_scalar(query, pos);
    if (is_separator(c)) {
      finish();
      if (terms.size() == kMaxQueryTerms) return terms;
      continue;
    }
    if (dropping) continue;
    if (term_chars < kMaxTermChars) {
      append_lower(current, c);
      term_chars = current.size();
      // A mapping may overshoot by a character or two; the term keeps it.
    } else {
      dropping = true;
    }
  }
  finish();
  if (terms.size() > kMaxQueryTerms) terms.resize(kMaxQueryTerms);
  return terms;
}

std::string build_match_expression(const std::vector<std::string>& terms,
                                   std::optional<std::string_view> column) {
  std::string out;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i) out += " OR ";
    if (column) {
      out += *column;
      out += " : ";
    }
    out += quote_term(terms[i]);
    out += " *";
  }
  return out;
}

std::string build_exact_expression(const std::vector<std::string>& terms) {
  std::string out;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i) out += " OR ";
    out += quote_term(terms[i]);
  }
  return out;
}

std::vector<std::string> trigram_terms(const std::vector<std::string>& terms) {
  std::vector<std::string> out;
  for (const auto& t : terms) {
    if (scalar_count(t) >= 3) out.push_back(t);
  }
  return out;
}

std::size_t allowed_distance(std::size_t n) {
  return static_cast<std::size_t>(std::floor(static_cast<double>(n) * 0.15 + 0.5));
}

std::optional<std::size_t> bounded_levenshtein(const std::u32string& a, const std::u32string& b,
                                               std::size_t k) {
  const std::size_t n = a.size(), m = b.size();
  if ((n > m ? n - m : m - n) > k) return std::nullopt;
  // Only cells within k of the diagonal can lie on a path costing at most k,
  // so the rest of the table is never filled: they count as k + 1.
  const std::size_t over = k + 1;
  thread_local std::vector<std::size_t> prev, cur;
  prev.assign(m + 2, over);
  cur.assign(m + 2, over);
  for (std::size_t j = 0; j <= std::min(m, k); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    const std::size_t lo = i > k ? i - k : 1;
    const std::size_t hi = std::min(m, i + k);
    cur[lo - 1] = lo == 1 ? std::min(i, over) : over;
    std::size_t row_min = cur[lo - 1];
    for (std::size_t j = lo; j <= hi; ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost, over});
      row_min = std::min(row_min, cur[j]);
    }
    cur[hi + 1] = over;
    if (row_min > k) return std::nullopt;
    std::swap(prev, cur);
  }
  if (prev[m] > k) return std::nullopt;
  return prev[m];
}

DistanceMatcher::DistanceMatcher(std::u32string term, std::size_t k)
    : term_(std::move(term)), k_(k) {
  if (term_.size() > 64) return;
  for (std::size_t i = 0; i < term_.size(); ++i) {
    const char32_t c = term_[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (c < 128) {
      ascii_[c] |= bit;
      continue;
    }
    auto it =
        std::find_if(others_.begin(), others_.end(), [&](const auto& e) { return e.first == c; });
    if (it == others_.end())
      others_.emplace_back(c, bit);
    else
      it->second |= bit;
  }
}

std::uint64_t DistanceMatcher::mask_of(char32_t c) const {
  if (c < 128) return ascii_[c];
  for (const auto& [ch, mask] : others_)
    if (ch == c) return mask;
  return 0;
}

template <typename Chars>
std::optional<std::size_t> DistanceMatcher::run(const Chars& candidate) const {
  const std::size_t m = term_.size(), n = candidate.size();
  if ((m > n ? m - n : n - m) > k_) return std::nullopt;
  if (m == 0) return n;
  if (m > 64) {
    std::u32string other;
    for (auto c : candidate) other.push_back(static_cast<char32_t>(c));
    return bounded_levenshtein(term_, other, k_);
  }
  // One column of the distance table per candidate character, kept as the
  // signs of its vertical differences; `score` follows the bottom cell.
  std::uint64_t pv = ~std::uint64_t{0}, mv = 0;
  const std::uint64_t last = std::uint64_t{1} << (m - 1);
  std::size_t score = m, absent = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const std::uint64_t eq = mask_of(static_cast<char32_t>(candidate[j]));
    // A character the term lacks costs an edit on any alignment.
    if (eq == 0 && ++absent > k_) return std::nullopt;
    const std::uint64_t xv = eq | mv;
    const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
    std::uint64_t ph = mv | ~(xh | pv);
    std::uint64_t mh = pv & xh;
    if (ph & last)
      ++score;
    else if (mh & last)
      --score;
    ph = (ph << 1) | 1;
    mh <<= 1;
    pv = mh | ~(xv | ph);
    mv = ph & xv;
    // Each character left can lower the distance by one at most.
    if (score > k_ + (n - j - 1)) return std::nullopt;
  }
  if (score > k_) return std::nullopt;
  return score;
}

std::optional<std::size_t> DistanceMatcher::distance(std::u32string_view candidate) const {
  return run(candidate);
}

std::optional<std::size_t> DistanceMatcher::distance_ascii(std::string_view candidate) const {
  return run(candidate);
}

std::expected<Vocabulary, SqliteFailure> load_vocabulary(Connection& conn) {
  if (auto r = ensure_vocabulary_table(conn); !r) return std::unexpected(r.error());
  auto stmt = conn.cached(kVocabularyStatement);
  if (!stmt) return std::unexpected(stmt.error());
  // Longer terms can never be within reach of a 64-character query term.
  const std::int64_t longest =
      static_cast<std::int64_t>(kMaxTermChars + allowed_distance(kMaxTermChars));
  stmt->bind(1, std::int64_t{0})
      .bind(2, std::numeric_limits<std::int64_t>::max())
      .bind(3, std::int64_t{-1});
  Vocabulary vocabulary;
  vocabulary.complete = true;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    std::string_view term = stmt->column_text_view(0);
    // Tokenizer output is valid UTF-8: characters are the non-continuation
    // bytes, as SQLite's length() counts them.
    std::uint32_t length = 0;
    for (char ch : term) length += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    if (length > longest) {
      vocabulary.complete = false;
      continue;
    }
    vocabulary.order.push_back(static_cast<std::uint32_t>(vocabulary.rows.size()));
    vocabulary.rows.push_back({vocabulary.text.size(), static_cast<std::uint32_t>(term.size()),
                               length, stmt->column_int(1)});
    vocabulary.text.append(term);
  }
  // Room for the terms later saves bring, so the first of them copies
  // nothing.
  vocabulary.text.shrink_to_fit();
  vocabulary.text.reserve(vocabulary.text.size() + vocabulary.text.size() / 16);
  vocabulary.rows.shrink_to_fit();
  vocabulary.rows.reserve(vocabulary.rows.size() + vocabulary.rows.size() / 16);
  vocabulary.order.shrink_to_fit();
  index_vocabulary_lengths(vocabulary);
  return vocabulary;
}

void index_vocabulary_lengths(Vocabulary& vocabulary) {
  std::size_t longest = 0;
  for (std::uint32_t i : vocabulary.order)
    longest = std::max<std::size_t>(longest, vocabulary.rows[i].length);
  auto& start = vocabulary.by_length_start;
  start.assign(vocabulary.order.empty() ? 0 : longest + 2, 0);
  for (std::uint32_t i : vocabulary.order) ++start[vocabulary.rows[i].length + 1];
  for (std::size_t len = 1; len < start.size(); ++len) start[len] += start[len - 1];
  auto& by_length = vocabulary.by_length;
  by_length.resize(vocabulary.order.size());
  std::vector<std::uint32_t> fill(start.begin(), start.end());
  for (std::size_t at = 0; at < vocabulary.order.size(); ++at)
    by_length[fill[vocabulary.at(at).length]++] = static_cast<std::uint32_t>(at);
}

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
      set_length(*out, id, *row ? total_of_size_record(stmt->column_blob(0), kIndexedColumns) : -1);
    }
  }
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

std::expected<std::vector<SearchHit>, IndexError> search_index(Connection& conn,
                                                               std::string_view root,
                                                               std::string_view query,
                                                               std::uint64_t limit,
                                                               const SearchOptions& options) {
  SearchStats* stats = options.stats;
  if (scalar_count(trim_unicode(query)) < 2) return std::vector<SearchHit>{};
  const std::vector<std::string> terms = tokenize_query(query);
  if (terms.empty()) return std::vector<SearchHit>{};

  const auto fail = [](const SqliteFailure& f) { return std::unexpected(IndexError::sqlite(f)); };
  // One read transaction for every statement of the search: one snapshot for
  // all stages, and the WAL read lock taken once instead of per statement.
  const ReadScope read(conn);
  if (!read) return fail(read.failure());
  if (auto r = ensure_rank_functions(conn); !r) return fail(r.error());
  const LengthsScope lengths(options.lengths);

  std::vector<RankedCandidate> candidates;
  std::optional<StageTimer> timer;
  timer.emplace(stats ? &stats->ranked_seconds : nullptr);
  // Hits are ordered by stage first and a document counts at its earliest
  // stage, so once the stages run so far name `limit` distinct documents the
  // later ones cannot change the answer; skipping them spares ranking every
  // match of a frequent word in the wider stages.
  std::unordered_set<std::int64_t> distinct;
  std::size_t counted = 0;
  const auto filled = [&] {
    for (; counted < candidates.size(); ++counted) distinct.insert(candidates[counted].id);
    return !options.every_stage && distinct.size() >= limit;
  };
  if (auto r =
          run_ranked_match(conn, build_match_expression(terms, "name"), 200, 1, candidates, stats);
      !r)
    return fail(r.error());
  bool full = filled();
  if (!full) {
    if (auto r = run_ranked_match(conn, build_match_expression(terms, std::nullopt), 200, 2,
                                  candidates, stats);
        !r)
      return fail(r.error());
    full = filled();
  }
  bool wants_variants = false;
  for (const auto& term : terms) wants_variants |= allowed_distance(to_scalars(term).size()) > 0;
  std::shared_ptr<const Vocabulary> kept;
  if (wants_variants && options.vocabulary) {
    auto vocabulary = options.vocabulary(conn);
    if (!vocabulary) return fail(vocabulary.error());
    kept = *vocabulary;
  }
  if (auto tri = trigram_terms(terms); !full && !tri.empty()) {
    if (stats) ++stats->ranked_runs;
    // Only when the variants need the vocabulary anyway: reading it costs
    // more than the bodies of most substring searches.
    const Vocabulary* narrowing =
        kept && options.vocabulary_current && kept->complete ? kept.get() : nullptr;
    auto ranked = substring_matches(conn, tri, 100, options.lengths, narrowing);
    if (!ranked) return fail(ranked.error());
    for (const auto& [id, rank] : *ranked) candidates.push_back({id, rank, 3});
  }

  std::vector<FuzzyTerm> fuzzy(terms.size());
  for (std::size_t i = 0; i < terms.size(); ++i) {
    fuzzy[i].text = terms[i];
    fuzzy[i].scalars = to_scalars(terms[i]);
    fuzzy[i].k = allowed_distance(fuzzy[i].scalars.size());
    fuzzy[i].matcher = DistanceMatcher(fuzzy[i].scalars, fuzzy[i].k);
  }
  timer.reset();
  timer.emplace(stats ? &stats->vocabulary_seconds : nullptr);
  if (kept) {
    collect_variants(*kept, fuzzy, stats);
  } else if (auto r = collect_variants(conn, fuzzy, stats); !r) {
    return fail(r.error());
  }
  timer.reset();
  timer.emplace(stats ? &stats->ranked_seconds : nullptr);
  std::vector<std::string> fuzzy_terms;
  for (auto& t : fuzzy) {
    if (t.accepted.empty()) continue;
    std::stable_sort(t.accepted.begin(), t.accepted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (t.accepted.size() > kMaxVariantsPerTerm) t.accepted.resize(kMaxVariantsPerTerm);
    std::vector<std::string> variants;
    for (auto& [term, doc] : t.accepted) variants.push_back(term);
    // The variants still count as matched terms (snippets, highlights).
    if (!full)
      if (auto r =
              run_ranked_match(conn, build_exact_expression(variants), 100, 3, candidates, stats);
          !r)
        return fail(r.error());
    for (auto& v : variants) fuzzy_terms.push_back(std::move(v));
  }

  timer.reset();
  timer.emplace(stats ? &stats->assembly_seconds : nullptr);
  const auto rank_less = [](double a, double b) { return a < b; };  // NaN compares equal
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](const RankedCandidate& a, const RankedCandidate& b) {
                     if (a.id != b.id) return a.id < b.id;
                     if (a.stage != b.stage) return a.stage < b.stage;
                     return rank_less(a.rank, b.rank);
                   });
  std::vector<RankedCandidate> best;
  for (const auto& c : candidates) {
    if (best.empty() || best.back().id != c.id) best.push_back(c);
  }
  std::stable_sort(best.begin(), best.end(),
                   [&](const RankedCandidate& a, const RankedCandidate& b) {
                     if (a.stage != b.stage) return a.stage < b.stage;
                     return rank_less(a.rank, b.rank);
                   });
  if (best.size() > limit) best.resize(static_cast<std::size_t>(limit));

  std::vector<std::string> matched;
  std::size_t own = 0;  // the query's own terms among them, first
  for (const std::vector<std::string>* list :
       {&terms, static_cast<const std::vector<std::string>*>(&fuzzy_terms)}) {
    for (const auto& t : *list) {
      if (matched.empty() || matched.back() != t) matched.push_back(t);
    }
    if (list == &terms) own = matched.size();
  }
  std::vector<std::string> lowered;
  for (const auto& t : matched) lowered.push_back(to_lower_text(t));

  std::vector<SearchHit> hits;
  for (const auto& c : best) {
    SearchHit hit;
    {
      auto doc = conn.cached(kDocumentStatement);
      if (!doc) return fail(doc.error());
      doc->bind(1, c.id);
      auto row = doc->step();
      if (!row) return fail(row.error());
      if (!*row) continue;
      hit.path = std::string(root);
      hit.path += '/';
      hit.path += doc->column_text_view(0);
      hit.name = doc->column_text(1);
    }
    {
      auto sel = conn.cached(kBodyStatement);
      if (!sel) return fail(sel.error());
      sel->bind(1, c.id);
      auto row = sel->step();
      if (!row) return fail(row.error());
      if (*row) hit.snippet = make_snippet(sel->column_text_view(0), lowered, own);
    }
    hit.matchedTerms = matched;
    hit.score = -c.rank;
    hits.push_back(std::move(hit));
  }
  return hits;
}

}  // namespace lirn::workspace_index
