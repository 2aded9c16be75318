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

#include "workspace_index/distance.h"
#include "workspace_index/document_lengths.h"
#include "workspace_index/errors.h"
#include "workspace_index/query_terms.h"
#include "workspace_index/sqlite_connection.h"
#include "workspace_index/vocabulary.h"
#include "workspace_index/word_rank.h"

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

inline constexpr std::size_t kSnippetChars = 160;
inline constexpr std::int64_t kVocabularyRowLimit = 30000;
inline constexpr std::size_t kMaxVariantsPerTerm = 8;

// Counters a benchmark reads; a search adds to them when given.
struct SearchStats {
  std::uint64_t vocabulary_rows = 0;
  std::uint64_t levenshtein_calls = 0;
  std::uint64_t ranked_runs = 0;  // ranked FTS5 statements run
  double ranked_seconds = 0;      // the ranked FTS5 runs, fuzzy runs included
  double vocabulary_seconds = 0;  // the vocabulary scan and distance checks
  double assembly_seconds = 0;    // per-hit lookups and snippets
};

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
