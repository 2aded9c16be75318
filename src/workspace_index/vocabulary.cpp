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
  const auto less = [&](std::uint32_t row, std::string_view term) {
    return vocabulary.term(vocabulary.rows[row]) < term;
  };
  bool left = false;
  std::vector<std::pair<std::string_view, std::int64_t>> came;  // in term order
  for (const auto& [term, change] : changes) {
    if (change == 0) continue;
    if (char_length(term) > longest) {
      if (change > 0) vocabulary.complete = false;
      continue;
    }
    auto it = std::lower_bound(vocabulary.order.begin(), vocabulary.order.end(),
                               std::string_view(term), less);
    if (it != vocabulary.order.end() && vocabulary.term(vocabulary.rows[*it]) == term) {
      auto& row = vocabulary.rows[*it];
      row.doc += change;
      if (row.doc <= 0) {
        row.doc = 0;
        left = true;
      }
    } else if (change > 0) {
      came.emplace_back(term, change);
    }
  }
  if (!left && came.empty()) return;

  // Terms come or go: the new ones go at the end of the rows, and one merge
  // of the table order takes them in and the ones that left out.
  const auto first_new = static_cast<std::uint32_t>(vocabulary.rows.size());
  for (const auto& [term, doc] : came) {
    vocabulary.rows.push_back(
        {vocabulary.text.size(), static_cast<std::uint32_t>(term.size()), char_length(term), doc});
    vocabulary.text.append(term);
  }
  std::vector<std::uint32_t> merged;
  merged.reserve(vocabulary.order.size() + came.size());
  auto next = first_new;
  const auto end = static_cast<std::uint32_t>(vocabulary.rows.size());
  for (std::uint32_t row : vocabulary.order) {
    const std::string_view term = vocabulary.term(vocabulary.rows[row]);
    for (; next < end && vocabulary.term(vocabulary.rows[next]) < term; ++next)
      merged.push_back(next);
    if (vocabulary.rows[row].doc > 0) merged.push_back(row);
  }
  for (; next < end; ++next) merged.push_back(next);
  vocabulary.order = std::move(merged);

  // Rows of terms that left outweigh the held ones: keep only the held.
  if (vocabulary.rows.size() > 2 * vocabulary.order.size() + 4096) {
    Vocabulary compact;
    compact.rows.reserve(vocabulary.order.size());
    compact.order.reserve(vocabulary.order.size());
    for (std::uint32_t row : vocabulary.order) {
      const auto& kept = vocabulary.rows[row];
      compact.order.push_back(static_cast<std::uint32_t>(compact.rows.size()));
      compact.rows.push_back({compact.text.size(), kept.bytes, kept.length, kept.doc});
      compact.text.append(vocabulary.term(kept));
    }
    compact.complete = vocabulary.complete;
    vocabulary = std::move(compact);
  }
  index_vocabulary_lengths(vocabulary);
}

std::size_t vocabulary_bytes(const Vocabulary& vocabulary) {
  return vocabulary.text.capacity() + vocabulary.rows.capacity() * sizeof(Vocabulary::Row) +
         (vocabulary.order.capacity() + vocabulary.by_length.capacity() +
          vocabulary.by_length_start.capacity()) *
             sizeof(std::uint32_t);
}

}  // namespace lirn::workspace_index
