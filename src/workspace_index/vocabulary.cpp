#include "workspace_index/vocabulary.h"

#include <sqlite3.h>

#include <algorithm>

#include "workspace_index/fts5_tokenizer.h"

namespace lirn::workspace_index {
namespace {

std::uint32_t char_length(std::string_view term) {
  // Tokenizer output is valid UTF-8: characters are the non-continuation
  // bytes, as SQLite's length() counts them.
  std::uint32_t length = 0;
  for (char ch : term) length += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return length;
}

int collect_token(void* context, int, const char* token, int bytes, int, int) {
  static_cast<TermSet*>(context)->emplace(token, static_cast<std::size_t>(bytes));
  return SQLITE_OK;
}

}  // namespace

std::expected<TermSet, SqliteFailure> document_terms(Connection& conn, std::string_view name,
                                                     std::string_view body) {
  Fts5Tokenizer tokenizer;
  if (auto r = tokenizer.open(conn, "unicode61"); !r) return std::unexpected(r.error());
  TermSet terms;
  for (std::string_view text : {name, body})
    if (auto r = tokenizer.tokenize(text, &terms, collect_token); !r)
      return std::unexpected(r.error());
  return terms;
}

std::expected<TermSet, SqliteFailure> stored_document_terms(Connection& conn, std::int64_t id) {
  auto stmt = conn.cached("SELECT name, body FROM docs_fts WHERE rowid = ?1");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind(1, id);
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return TermSet{};
  return document_terms(conn, stmt->column_text_view(0), stmt->column_text_view(1));
}

void add_term_changes(TermCountChanges& changes, const TermSet& before, const TermSet& after) {
  for (const auto& t : before)
    if (!after.contains(t)) --changes[t];
  for (const auto& t : after)
    if (!before.contains(t)) ++changes[t];
}

void apply_term_changes(Vocabulary& vocabulary, const TermCountChanges& changes) {
  const std::uint32_t longest =
      static_cast<std::uint32_t>(kMaxTermChars + allowed_distance(kMaxTermChars));
  const auto less = [&](const Vocabulary::Row& row, std::string_view term) {
    return vocabulary.term(row) < term;
  };
  bool reshaped = false;
  for (const auto& [term, change] : changes) {
    if (change == 0) continue;
    if (char_length(term) > longest) {
      if (change > 0) vocabulary.complete = false;
      continue;
    }
    auto it = std::lower_bound(vocabulary.rows.begin(), vocabulary.rows.end(),
                               std::string_view(term), less);
    if (it != vocabulary.rows.end() && vocabulary.term(*it) == term) {
      it->doc += change;
      reshaped |= it->doc <= 0;
    } else {
      reshaped |= change > 0;
    }
  }
  if (!reshaped) return;

  // Terms come or go: merge the sorted changes into a new copy in one pass.
  Vocabulary merged;
  merged.rows.reserve(vocabulary.rows.size() + changes.size());
  merged.text.reserve(vocabulary.text.size() + 16 * changes.size());
  const auto push = [&](std::string_view term, std::uint32_t length, std::int64_t doc) {
    merged.rows.push_back(
        {merged.text.size(), static_cast<std::uint32_t>(term.size()), length, doc});
    merged.text.append(term);
  };
  auto change = changes.begin();
  for (const auto& row : vocabulary.rows) {
    const std::string_view term = vocabulary.term(row);
    for (; change != changes.end() && std::string_view(change->first) < term; ++change) {
      const std::uint32_t length = char_length(change->first);
      if (change->second > 0 && length <= longest) push(change->first, length, change->second);
    }
    if (change != changes.end() && change->first == term) ++change;
    if (row.doc > 0) push(term, row.length, row.doc);
  }
  for (; change != changes.end(); ++change) {
    const std::uint32_t length = char_length(change->first);
    if (change->second > 0 && length <= longest) push(change->first, length, change->second);
  }
  merged.rows.shrink_to_fit();
  merged.text.shrink_to_fit();
  index_vocabulary_lengths(merged);
  merged.complete = vocabulary.complete;
  vocabulary = std::move(merged);
}

std::size_t vocabulary_bytes(const Vocabulary& vocabulary) {
  return vocabulary.text.capacity() + vocabulary.rows.capacity() * sizeof(Vocabulary::Row) +
         (vocabulary.by_length.capacity() + vocabulary.by_length_start.capacity()) *
             sizeof(std::uint32_t);
}

}  // namespace lirn::workspace_index
