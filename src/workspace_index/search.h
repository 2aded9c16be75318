#pragma once

// Ranked search over one index: name prefix, prefix anywhere, trigram
// substring and near variants of the query terms from the word vocabulary.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "workspace_index/errors.h"
#include "workspace_index/sqlite_connection.h"

namespace lirn::workspace_index {

struct SearchHit {
  std::string path;
  std::string name;
  std::optional<std::string> snippet;
  std::vector<std::string> matchedTerms;
  double score = 0;
};

struct RankedCandidate {
  std::int64_t id = 0;
  double rank = 0;
  std::uint8_t stage = 0;
};

inline constexpr std::size_t kMaxQueryChars = 256;
inline constexpr std::size_t kMaxTermChars = 64;
inline constexpr std::size_t kMaxQueryTerms = 12;
inline constexpr std::size_t kSnippetChars = 160;
inline constexpr std::int64_t kVocabularyRowLimit = 30000;
inline constexpr std::size_t kMaxVariantsPerTerm = 8;

// Lower-cased terms of a query (at most 12 of at most 64 characters).
std::vector<std::string> tokenize_query(std::string_view query);

// `"t" *` per term joined by " OR ", each prefixed by `<column> : ` when a
// column is given.
std::string build_match_expression(const std::vector<std::string>& terms,
                                   std::optional<std::string_view> column);
// `"t"` per term joined by " OR ".
std::string build_exact_expression(const std::vector<std::string>& terms);
std::vector<std::string> trigram_terms(const std::vector<std::string>& terms);

// floor(0.15 n + 0.5): the edit distance allowed for a term of n characters.
std::size_t allowed_distance(std::size_t n);
// Levenshtein distance when it is at most `k`, else nothing.
std::optional<std::size_t> bounded_levenshtein(const std::u32string& a, const std::u32string& b,
                                               std::size_t k);

// The Levenshtein distance of candidates from one fixed term, when at most
// `k` (the same answer as bounded_levenshtein). Terms of up to 64 characters
// keep one bit per character and take a candidate a character at a time.
class DistanceMatcher {
 public:
  DistanceMatcher() = default;
  DistanceMatcher(std::u32string term, std::size_t k);
  std::optional<std::size_t> distance(std::u32string_view candidate) const;
  // A candidate of ASCII bytes only.
  std::optional<std::size_t> distance_ascii(std::string_view candidate) const;

 private:
  template <typename Chars>
  std::optional<std::size_t> run(const Chars& candidate) const;
  std::uint64_t mask_of(char32_t c) const;

  std::u32string term_;
  std::size_t k_ = 0;
  std::uint64_t ascii_[128] = {};
  std::vector<std::pair<char32_t, std::uint64_t>> others_;
};

// Counters a benchmark reads; a search adds to them when given.
struct SearchStats {
  std::uint64_t vocabulary_rows = 0;
  std::uint64_t levenshtein_calls = 0;
  std::uint64_t ranked_runs = 0;  // ranked FTS5 statements run
  double ranked_seconds = 0;      // the ranked FTS5 runs, fuzzy runs included
  double vocabulary_seconds = 0;  // the vocabulary scan and distance checks
  double assembly_seconds = 0;    // per-hit lookups and snippets
};

// The word index's vocabulary (terms of at most 74 characters with their
// document counts). `order` gives the terms in the order the vocabulary
// table yields them.
struct Vocabulary {
  struct Row {
    std::uint64_t offset = 0;  // into `text`
    std::uint32_t bytes = 0;
    std::uint32_t length = 0;  // in characters
    std::int64_t doc = 0;      // 0 once the term left
  };
  std::string text;  // every term, back to back
  // By offset into `text`: a term that comes after the load is added at the
  // end, one that leaves keeps its row with no documents, so a change costs
  // no copy of the rest.
  std::vector<Row> rows;
  // The rows of the terms held, in table order (indices into `rows`).
  std::vector<std::uint32_t> order;
  // The terms of each length, in table order: those of n characters are at
  // by_length[by_length_start[n] .. by_length_start[n + 1]), positions in
  // `order`. A fuzzy term reads only the lengths within its reach.
  std::vector<std::uint32_t> by_length;
  // No term of the word index was left out for its length: a substring
  // search may look for the documents of the terms holding it here.
  bool complete = false;
  std::vector<std::uint32_t> by_length_start;
  std::string_view term(const Row& row) const {
    return std::string_view(text).substr(row.offset, row.bytes);
  }
  const Row& at(std::size_t position) const { return rows[order[position]]; }
};
std::expected<Vocabulary, SqliteFailure> load_vocabulary(Connection& conn);
// Builds `by_length` from `order`, after terms came or went.
void index_vocabulary_lengths(Vocabulary& vocabulary);

// Token counts of every document in the two full-text tables, by rowid
// (-1 where a table has no such row): what ranking otherwise reads from the
// tables' size records one matched row at a time.
struct DocumentLengths {
  std::vector<std::int32_t> word, trigram;
};
std::expected<DocumentLengths, SqliteFailure> load_document_lengths(Connection& conn);
// Reads the counts of `ids` again, after a change of those documents.
std::expected<void, SqliteFailure> refresh_document_lengths(Connection& conn,
                                                            DocumentLengths& lengths,
                                                            const std::vector<std::int64_t>& ids);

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

struct SearchOptions {
  SearchStats* stats = nullptr;
  // Where fuzzy variants come from. Empty: the vocabulary table is scanned
  // for this search. Given: a vocabulary of the same index, for example one
  // kept across searches until the index changes; the variants are the same.
  std::function<std::expected<std::shared_ptr<const Vocabulary>, SqliteFailure>(Connection&)>
      vocabulary;
  // Given: the counts of exactly the content `conn` sees. The ranks are the
  // same; only where they are read from differs.
  const DocumentLengths* lengths = nullptr;
  // The given vocabulary holds at least the terms of the content `conn`
  // sees: the substring stage reads only the bodies of documents holding a
  // term that holds an ASCII query term. The hits are the same.
  bool vocabulary_current = false;
  // Runs every stage even when earlier ones already fill the limit: the
  // reference the shortened path is checked against.
  bool every_stage = false;
};

std::expected<std::vector<SearchHit>, IndexError> search_index(Connection& conn,
                                                               std::string_view root,
                                                               std::string_view query,
                                                               std::uint64_t limit,
                                                               const SearchOptions& options = {});

}  // namespace lirn::workspace_index
