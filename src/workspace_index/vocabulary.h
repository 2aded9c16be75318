#pragma once

// The word index's vocabulary: loading it from the vocabulary table, and
// keeping a loaded one in step with the index (the terms a document
// contributes, as the word table's tokenizer makes them, and the change of
// document counts an edit brings).

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "workspace_index/errors.h"
#include "workspace_index/sqlite_connection.h"

namespace lirn::workspace_index {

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

// The vocabulary table lives in the connection's temp schema. A reader opened
// by open_reader has it already; any other connection creates it here, and
// a failure to do so is the caller's failure.
std::expected<void, SqliteFailure> ensure_vocabulary_table(Connection& conn);
// The vocabulary table's rows (term, documents) of `low` to `high`
// characters, in the table's order.
std::expected<Statement, SqliteFailure> vocabulary_rows(Connection& conn, std::int64_t low,
                                                        std::int64_t high);

// Characters of a term the tokenizer made.
std::uint32_t char_length(std::string_view term);

// Distinct terms of a document's name and body (as the word table stores them).
using TermSet = std::set<std::string>;
std::expected<TermSet, SqliteFailure> document_terms(Connection& conn, std::string_view name,
                                                     std::string_view body);
// The terms of the stored document with this id; empty when there is none.
std::expected<TermSet, SqliteFailure> stored_document_terms(Connection& conn, std::int64_t id);

// Per term, how many more (or fewer) documents hold it.
using TermCountChanges = std::map<std::string, std::int64_t>;
void add_term_changes(TermCountChanges& changes, const TermSet& before, const TermSet& after);

// Applies the changes, keeping the rows in the vocabulary table's order and
// its length filter; a term whose count reaches zero leaves.
void apply_term_changes(Vocabulary& vocabulary, const TermCountChanges& changes);

// Bytes the vocabulary holds.
std::size_t vocabulary_bytes(const Vocabulary& vocabulary);

}  // namespace lirn::workspace_index
