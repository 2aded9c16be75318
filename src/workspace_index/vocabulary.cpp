/*
 * Reads the index's terms with their document counts into one in-memory table and keeps that table
 * current as documents change, so later searches need no scan of the fts5vocab table. On an edit,
 * the document's terms before and after are tokenized into sets, add_term_changes turns the two
 * sets into per-term count differences, and apply_term_changes merges those into the loaded table.
 * Everything hangs on `order` staying sorted by term bytes: lookups search it by halves and the
 * length index stores positions in it. Whatever alters `order` therefore has to finish with
 * index_vocabulary_lengths.
 */
#include "workspace_index/vocabulary.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>

#include "workspace_index/distance.h"
#include "workspace_index/fts5_tokenizer.h"
#include "workspace_index/query_terms.h"

namespace lirn::workspace_index {
namespace {

constexpr const char* kVocabularyStatement =
    "SELECT term, doc FROM temp.docs_fts_vocab\n"
    "         WHERE length(term) BETWEEN ?1 AND ?2\n"
    "         LIMIT ?3";

// Called by the tokenizer once per token. The set folds repeated words into one entry, because
// document counts care only whether a document holds a term. Returning SQLITE_OK lets tokenizing
// go on.
int collect_token(void* context, int, const char* token, int bytes, int, int) {
  static_cast<TermSet*>(context)->emplace(token, static_cast<std::size_t>(bytes));
  return SQLITE_OK;
}

}  // namespace

std::uint32_t char_length(std::string_view term) {
  // Tokenizer output is valid UTF-8: characters are the non-continuation
  // bytes, as SQLite's length() counts them.
  std::uint32_t length = 0;
  // Continuation bytes look like 10xxxxxx, so masking with 0xC0 gives 0x80 for them alone. The
  // three bytes 6E C3 A9 ("né") count 1, 1 and 0, giving length 2.
  for (char ch : term) length += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return length;
}

std::expected<void, SqliteFailure> ensure_vocabulary_table(Connection& conn) {
  // Looking first makes the call repeatable on one connection; a second CREATE of the same name
  // would fail.
  auto exists = conn.cached("SELECT 1 FROM temp.sqlite_master WHERE name = 'docs_fts_vocab'");
  if (!exists) return std::unexpected(exists.error());
  auto row = exists->step();
  if (!row) return std::unexpected(row.error());
  if (*row) return {};
  return conn.exec(
      "CREATE VIRTUAL TABLE temp.docs_fts_vocab\n"
      "         USING fts5vocab('main', 'docs_fts', 'row')");
}

std::expected<Statement, SqliteFailure> vocabulary_rows(Connection& conn, std::int64_t low,
                                                        std::int64_t high) {
  if (auto r = ensure_vocabulary_table(conn); !r) return std::unexpected(r.error());
  auto stmt = conn.cached(kVocabularyStatement);
  if (!stmt) return std::unexpected(stmt.error());
  // A negative LIMIT means no limit in SQLite, so the length window alone decides which rows come
  // back.
  stmt->bind(1, low).bind(2, high).bind(3, std::int64_t{-1});
  return stmt;
}

std::expected<Vocabulary, SqliteFailure> load_vocabulary(Connection& conn) {
  auto stmt = vocabulary_rows(conn, 0, std::numeric_limits<std::int64_t>::max());
  if (!stmt) return std::unexpected(stmt.error());
  // Longer terms can never be within reach of a 64-character query term.
  const std::int64_t longest =
      static_cast<std::int64_t>(kMaxTermChars + allowed_distance(kMaxTermChars));
  Vocabulary vocabulary;
  vocabulary.complete = true;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    std::string_view term = stmt->column_text_view(0);
    const std::uint32_t length = char_length(term);
    // The full length range is requested and long terms are dropped here rather than in the SQL,
    // since seeing one is what tells that the vocabulary is incomplete.
    if (length > longest) {
      vocabulary.complete = false;
      continue;
    }
    // Rows arrive in table order, so at load `order` is simply 0, 1, 2 and so on; it departs from
    // that once new terms are appended to `rows`.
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

// A counting sort by length. For lengths 3, 1, 3 in table order, `start` becomes 0, 0, 1, 1, 3 and
// `by_length` becomes 1, 0, 2: the single one-character term first, then both three-character
// terms still in table order.
void index_vocabulary_lengths(Vocabulary& vocabulary) {
  std::size_t longest = 0;
  for (std::uint32_t i : vocabulary.order)
    longest = std::max<std::size_t>(longest, vocabulary.rows[i].length);
  auto& start = vocabulary.by_length_start;
  // Two slots beyond the longest length: one because lengths count from zero, one for the end of
  // the last group. An empty vocabulary gets an empty `start`, so readers must check its size
  // before indexing.
  start.assign(vocabulary.order.empty() ? 0 : longest + 2, 0);
  for (std::uint32_t i : vocabulary.order) ++start[vocabulary.rows[i].length + 1];
  for (std::size_t len = 1; len < start.size(); ++len) start[len] += start[len - 1];
  auto& by_length = vocabulary.by_length;
  by_length.resize(vocabulary.order.size());
  // A separate copy is advanced while placing terms, which leaves `start` holding the group
  // boundaries.
  std::vector<std::uint32_t> fill(start.begin(), start.end());
  for (std::size_t at = 0; at < vocabulary.order.size(); ++at)
    by_length[fill[vocabulary.at(at).length]++] = static_cast<std::uint32_t>(at);
}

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
  // The column views belong to the current row, so the text is tokenized before the statement
  // moves on.
  return document_terms(conn, stmt->column_text_view(0), stmt->column_text_view(1));
}

// Only terms on one side count. Going from {a, b} to {b, c} records a as -1 and c as +1 and leaves
// b alone. Changes add up over several documents, so a term can end at 0.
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
  // These views point at the keys of `changes`, not into `text`, so they survive the appends
  // below. The map iterates in byte order, which the merge relies on.
  std::vector<std::pair<std::string_view, std::int64_t>> came;  // in term order
  for (const auto& [term, change] : changes) {
    if (change == 0) continue;
    if (char_length(term) > longest) {
      // Only a gain clears the flag. Losing a long term does not set it again, because other long
      // terms may remain.
      if (change > 0) vocabulary.complete = false;
      continue;
    }
    auto it = std::lower_bound(vocabulary.order.begin(), vocabulary.order.end(),
                               std::string_view(term), less);
    // A decrease for a term that isn't held falls through both branches and is ignored.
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
  // When only counts changed, `order` and the length index are still right, so the rebuild is
  // skipped.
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
    // New rows that sort before the current term go in first: held a, c with new b, d gives a, b,
    // c, d, the d coming from the loop after this one.
    for (; next < end && vocabulary.term(vocabulary.rows[next]) < term; ++next)
      merged.push_back(next);
    // A term that left drops out of `order` here while its row stays behind. If it returns later,
    // the lookup misses it and it gets a fresh row.
    if (vocabulary.rows[row].doc > 0) merged.push_back(row);
  }
  for (; next < end; ++next) merged.push_back(next);
  vocabulary.order = std::move(merged);

  // Rows of terms that left outweigh the held ones: keep only the held.
  if (vocabulary.rows.size() > 2 * vocabulary.order.size() + 4096) {
    // With 10000 held terms this runs once there are more than 24096 rows. Rows are copied in
    // table order, so `order` is again 0, 1, 2 and so on, and each offset is taken before its text
    // is appended.
    Vocabulary compact;
    compact.rows.reserve(vocabulary.order.size());
    compact.order.reserve(vocabulary.order.size());
    for (std::uint32_t row : vocabulary.order) {
      const auto& kept = vocabulary.rows[row];
      compact.order.push_back(static_cast<std::uint32_t>(compact.rows.size()));
      compact.rows.push_back({compact.text.size(), kept.bytes, kept.length, kept.doc});
      compact.text.append(vocabulary.term(kept));
    }
    // A new Vocabulary starts as incomplete, so the flag has to be carried over.
    compact.complete = vocabulary.complete;
    vocabulary = std::move(compact);
  }
  index_vocabulary_lengths(vocabulary);
}

// Uses capacity, not size, so the spare room reserved at load is counted too.
std::size_t vocabulary_bytes(const Vocabulary& vocabulary) {
  return vocabulary.text.capacity() + vocabulary.rows.capacity() * sizeof(Vocabulary::Row) +
         (vocabulary.order.capacity() + vocabulary.by_length.capacity() +
          vocabulary.by_length_start.capacity()) *
             sizeof(std::uint32_t);
}

}  // namespace lirn::workspace_index
