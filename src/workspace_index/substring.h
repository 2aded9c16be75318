#pragma once

// The substring stage of a search. The trigram table keeps which documents
// hold each trigram, not where: it names the candidates, and each
// candidate's name and body are then searched for the terms, folded as the
// trigram tokenizer folds them, so the documents and their ranks are those of
// a trigram table with positions (bm25 over trigram tokens, equal column
// weights) to the bit.

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "workspace_index/sqlite_connection.h"

namespace lirn::workspace_index {

struct DocumentLengths;
struct Vocabulary;

// The candidates' expression: per term the AND of its trigrams, the terms
// joined by OR. Terms have at least 3 characters.
std::string build_trigram_candidates(const std::vector<std::string>& terms);

// The `limit` best documents holding any of the terms as a substring of
// their name or body, best first, ties by rowid, with their ranks.
// `lengths`, when given, are the trigram token counts of the content `conn`
// sees. `narrowing`, when given, is a complete vocabulary of the word index
// holding at least the terms of that content: when every term, folded, is
// made of ASCII letters and digits, each occurrence lies inside one word
// whose indexed form holds it, so only documents with such a word count,
// and of those only the ones whose word terms differ from their folded text
// are read; the others hold each term as often as the word index's counts
// of the words holding it say.
std::expected<std::vector<std::pair<std::int64_t, double>>, SqliteFailure> substring_matches(
    Connection& conn, const std::vector<std::string>& terms, std::int64_t limit,
    const DocumentLengths* lengths = nullptr, const Vocabulary* narrowing = nullptr);

}  // namespace lirn::workspace_index
