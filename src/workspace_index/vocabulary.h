#pragma once

// Keeping a loaded word vocabulary in step with the index: the terms a
// document contributes, as the word table's tokenizer makes them, and the
// change of document counts an edit brings.

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "workspace_index/errors.h"
#include "workspace_index/search.h"
#include "workspace_index/sqlite_connection.h"

namespace lirn::workspace_index {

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
