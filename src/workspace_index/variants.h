#pragma once

// Near variants of the query terms: the vocabulary's words within each
// term's edit distance, from the vocabulary table or a loaded vocabulary.

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "workspace_index/distance.h"
#include "workspace_index/search.h"
#include "workspace_index/sqlite_connection.h"
#include "workspace_index/vocabulary.h"

namespace lirn::workspace_index {

struct FuzzyTerm {
  std::u32string scalars;
  std::string text;
  std::size_t k = 0;
  DistanceMatcher matcher;
  std::int64_t rows_seen = 0;  // rows of this term's own length window
  std::vector<std::pair<std::string, std::int64_t>> accepted;
};

// One pass over the vocabulary table for every term with k >= 1, so repeated
// and multiple terms cost one scan.
std::expected<void, SqliteFailure> collect_variants(Connection& conn, std::vector<FuzzyTerm>& terms,
                                                    SearchStats* stats);
// The same pass over a vocabulary loaded earlier.
void collect_variants(const Vocabulary& vocabulary, std::vector<FuzzyTerm>& terms,
                      SearchStats* stats);

}  // namespace lirn::workspace_index
