/*
 * Ranks documents that hold any search term as a substring, scoring them with the bm25 formula
 * over trigram tokens. Terms are folded first, and then documents come by one of two routes: the
 * word vocabulary turns each term into the words holding it and takes counts from the word index,
 * or the trigram table names candidates whose texts are read and searched. The word route also
 * sends documents listed in word_fold_differs to the reading step. Both routes feed one routine
 * that records counts and lengths, and scoring runs last because it needs each term's final
 * document count.
 */
#include "workspace_index/substring.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <unordered_map>

#include "workspace_index/fts5_record.h"
#include "workspace_index/query_terms.h"
#include "workspace_index/search.h"
#include "workspace_index/trigram_fold.h"
#include "workspace_index/trigram_totals.h"
#include "workspace_index/unicode.h"

namespace lirn::workspace_index {
namespace {

constexpr const char* kCandidates =
    "SELECT rowid FROM docs_trigram WHERE docs_trigram MATCH ?1 ORDER BY rowid";
constexpr const char* kTexts = "SELECT name, body FROM docs_fts WHERE rowid = ?1";
constexpr const char* kSize = "SELECT sz FROM docs_trigram_docsize WHERE id = ?1";
constexpr const char* kFoldDiffers = "SELECT id FROM word_fold_differs ORDER BY id";
// Above this many words holding a term, reading their documents' list costs
// about what it saves.
constexpr std::size_t kMaxNarrowingWords = 512;

std::int64_t size_total(std::span<const std::uint8_t> record) {
  auto values = read_fts5_varints(record);
  if (!values) return -1;
  std::int64_t total = 0;
  for (std::uint64_t v : *values) total += static_cast<std::int64_t>(v);
  return total;
}

// Occurrences of `needle` in `text`, overlapping ones included (a phrase of
// trigrams matches at every position where its tokens follow one another).
std::uint32_t occurrences(std::string_view text, std::string_view needle) {
  // With text "aaaa" and needle "aa" the matches start at 0, 1 and 2, so the count is 3.
  std::uint32_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;) {
    ++count;
    // Skips any UTF-8 continuation bytes (10xxxxxx) as well, so the next search starts on a
    // character rather than inside one.
    std::size_t next = at + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    at = text.find(needle, next);
  }
  return count;
}

bool ascii_word_chars(std::string_view folded) {
  return std::all_of(folded.begin(), folded.end(),
                     [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'); });
}

// The vocabulary's words holding `needle` (each once, in table order);
// nullopt past the cap.
std::optional<std::vector<std::string_view>> words_holding(const Vocabulary& vocabulary,
                                                           std::string_view needle) {
  // The views point into the vocabulary's own text, so it must outlive the result.
  std::vector<std::string_view> words;
  const std::string_view text = vocabulary.text;
  const auto& rows = vocabulary.rows;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;) {
    // The terms lie back to back: the match must lie inside one of them.
    auto it = std::upper_bound(
        rows.begin(), rows.end(), at,
        [](std::size_t pos, const Vocabulary::Row& row) { return pos < row.offset; });
    // A match that crosses a border is dropped and the search moves on by one byte. With "cat" and
    // "nap" stored as "catnap", "tna" starts at 2 and would end at 5, past the end of "cat" at 3.
    std::size_t next = at + 1;
    if (it != rows.begin()) {
      const auto& row = *std::prev(it);
      if (at + needle.size() <= row.offset + row.bytes) {
        if (row.doc > 0) {
          if (words.size() == kMaxNarrowingWords) return std::nullopt;
          words.push_back(text.substr(row.offset, row.bytes));
        }
        // Going straight to the word's end keeps a word with several matches from being listed
        // twice.
        next = row.offset + row.bytes;
      }
    }
    at = text.find(needle, next);
  }
  return words;
}

// The documents whose word terms are not all their trigram-folded text,
// ascending.
std::expected<std::vector<std::int64_t>, SqliteFailure> fold_differs(Connection& conn) {
  // The query's ORDER BY matters: the caller looks ids up with a binary search.
  std::vector<std::int64_t> ids;
  auto stmt = conn.cached(kFoldDiffers);
  if (!stmt) return std::unexpected(stmt.error());
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    ids.push_back(stmt->column_int(0));
  }
  return ids;
}

}  // namespace

std::string build_trigram_candidates(const std::vector<std::string>& terms) {
  std::string out;
  for (const auto& term : terms) {
    // Byte offset of each character, plus the end of the term. For "naïve" they are 0, 1, 2, 4, 5
    // and 6, which gives the trigrams "naï", "aïv" and "ïve".
    std::vector<std::size_t> starts;
    for (std::size_t pos = 0; pos < term.size();) {
      starts.push_back(pos);
      (void)next_scalar(term, pos);
    }
    starts.push_back(term.size());
    // Fewer than four offsets means fewer than three characters, so the term has no trigram and
    // adds nothing to the expression.
    if (starts.size() < 4) continue;
    if (!out.empty()) out += " OR ";
    out += '(';
    for (std::size_t i = 0; i + 3 < starts.size(); ++i) {
      if (i > 0) out += " AND ";
      out += quote_term(std::string_view(term).substr(starts[i], starts[i + 3] - starts[i]));
    }
    out += ')';
  }
  return out;
}

std::expected<std::vector<std::pair<std::int64_t, double>>, SqliteFailure> substring_matches(
    Connection& conn, const std::vector<std::string>& terms, std::int64_t limit,
    const DocumentLengths* lengths, const Vocabulary* narrowing) {
  std::vector<std::pair<std::int64_t, double>> ranked;
  std::string expression = build_trigram_candidates(terms);
  if (expression.empty()) return ranked;
  TrigramFold fold;
  if (auto r = fold.open(conn); !r) return std::unexpected(r.error());
  std::vector<std::string> needles(terms.size());
  for (std::size_t i = 0; i < terms.size(); ++i)
    if (auto r = fold.fold(terms[i], needles[i]); !r) return std::unexpected(r.error());

  // Per row that holds a term, each term's count over both columns.
  std::vector<std::int64_t> holding;
  std::vector<std::uint32_t> held;  // terms.size() per row of `holding`
  // Rows whose texts are read and searched for the terms.
  std::vector<std::int64_t> candidates;

  // With every term narrowed to the words holding it, the rows are those
  // of the words; a document whose terms are its folded text holds each
  // term as often as the words' counts say, any other is read.
  std::optional<std::vector<std::string_view>> words;
  if (narrowing) words.emplace();
  // Keeps a word that holds several terms from entering `words` twice, which would double its
  // counts.
  std::unordered_map<std::string_view, std::size_t> word_at;
  // One term that can't be narrowed drops narrowing for all of them, since a document holding only
  // that term would otherwise be missed.
  for (std::size_t i = 0; words && i < needles.size(); ++i) {
    std::optional<std::vector<std::string_view>> some;
    if (needles[i].size() >= 3 && ascii_word_chars(needles[i]))
      some = words_holding(*narrowing, needles[i]);
    // The sum is taken before duplicates are merged, so two terms with 300 words each fall back to
    // the trigram table even when they share words.
    if (!some || words->size() + some->size() > kMaxNarrowingWords) {
      words.reset();
      break;
    }
    for (auto w : *some)
      if (word_at.emplace(w, words->size()).second) words->push_back(w);
  }
  if (words) {
    if (words->empty()) return ranked;  // no document holds any term
    // Each word's occurrences of each term.
    std::vector<std::uint32_t> inside(words->size() * needles.size());
    // Phrases are later looked up by number as rows of `inside`, so the expression must list the
    // words in the order of `words`.
    std::string any_word;
    for (std::size_t w = 0; w < words->size(); ++w) {
      if (w) any_word += " OR ";
      any_word += quote_term((*words)[w]);
      for (std::size_t i = 0; i < needles.size(); ++i)
        inside[w * needles.size() + i] = occurrences((*words)[w], needles[i]);
    }
    auto differs = fold_differs(conn);
    if (!differs) return std::unexpected(differs.error());
    auto r = for_each_phrase_count(
        conn, any_word, [&](std::int64_t id, std::span<const PhraseCount> phrases) {
          // For these documents the word index's counts can't stand in for the text, so they are
          // only queued for reading.
          if (std::binary_search(differs->begin(), differs->end(), id)) {
            candidates.push_back(id);
            return;
          }
          holding.push_back(id);
          const std::size_t first = held.size();
          held.resize(first + needles.size(), 0);
          for (const auto& [phrase, count] : phrases) {
            const auto times = static_cast<std::uint32_t>(count);
            // The row of `inside` for this word. "banana" holds "ana" twice, so a document with
            // that word three times gains 6 for the term.
            const std::uint32_t* per = &inside[static_cast<std::size_t>(phrase) * needles.size()];
            for (std::size_t i = 0; i < needles.size(); ++i) held[first + i] += per[i] * times;
          }
        });
    if (!r) return std::unexpected(r.error());
  } else {
    // The expression only asks that a term's trigrams all be present, not adjacent: "abcx bcd" has
    // "abc" and "bcd" but not "abcd". The text search below weeds such rows out.
    auto stmt = conn.cached(kCandidates);
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, std::string_view(expression));
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      candidates.push_back(stmt->column_int(0));
    }
  }
  if (candidates.empty() && holding.empty()) return ranked;

  auto totals = read_trigram_totals(conn);
  if (!totals) return std::unexpected(totals.error());
  const std::int64_t rows = totals->rows, tokens = totals->all_tokens();

  // Per matched row its length and each term's count over both columns.
  struct Row {
    std::int64_t id;
    double length;
    std::uint32_t first;
  };
  std::vector<Row> matched;
  std::vector<std::uint32_t> counts;  // terms.size() per matched row
  std::vector<std::int64_t> documents(terms.size(), 0);
  // Records one document: its counts go to `counts`, its length to `matched`, and each term it
  // holds raises that term's document count for the idf.
  const auto keep = [&](std::int64_t id,
                        const std::uint32_t* per_term) -> std::expected<void, SqliteFailure> {
    const auto first = static_cast<std::uint32_t>(counts.size());
    bool any = false;
    for (std::size_t i = 0; i < needles.size(); ++i) {
      counts.push_back(per_term[i]);
      if (per_term[i] > 0) {
        ++documents[i];
        any = true;
      }
    }
    if (!any) {
      counts.resize(first);
      return {};
    }
    // A negative length means not known yet: the given lengths are tried first, and the stored
    // size record is queried when the id is out of range or its entry is negative. A missing
    // record counts as length 0.
    std::int32_t length = -1;
    if (lengths && id >= 0 && static_cast<std::uint64_t>(id) < lengths->trigram.size())
      length = lengths->trigram[static_cast<std::size_t>(id)];
    if (length < 0) {
      auto stmt = conn.cached(kSize);
      if (!stmt) return std::unexpected(stmt.error());
      stmt->bind(1, id);
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      length = *row ? static_cast<std::int32_t>(size_total(stmt->column_blob(0))) : 0;
    }
    matched.push_back({id, static_cast<double>(length), first});
    return {};
  };
  for (std::size_t r = 0; r < holding.size(); ++r)
    if (auto kept = keep(holding[r], &held[r * needles.size()]); !kept)
      return std::unexpected(kept.error());
  std::string name, body;
  std::vector<std::uint32_t> found(needles.size());
  // Name and body are searched separately, so no match can span the two. A candidate without a row
  // in docs_fts is skipped.
  for (std::int64_t id : candidates) {
    {
      auto stmt = conn.cached(kTexts);
      if (!stmt) return std::unexpected(stmt.error());
      stmt->bind(1, id);
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) continue;
      if (auto r = fold.fold(stmt->column_text_view(0), name); !r)
        return std::unexpected(r.error());
      if (auto r = fold.fold(stmt->column_text_view(1), body); !r)
        return std::unexpected(r.error());
    }
    for (std::size_t i = 0; i < needles.size(); ++i)
      found[i] =
          needles[i].empty() ? 0 : occurrences(name, needles[i]) + occurrences(body, needles[i]);
    if (auto kept = keep(id, found.data()); !kept) return std::unexpected(kept.error());
  }

  // bm25() step for step, so the doubles come out bit for bit the same.
  std::vector<double> idf(terms.size(), 0.0);
  // Needs the finished `documents` counts, so it can't run until both loops over the rows are
  // done.
  for (std::size_t i = 0; i < idf.size(); ++i) idf[i] = bm25_idf(rows, documents[i]);
  const double avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
  ranked.reserve(matched.size());
  for (const auto& row : matched) {
    double score = 0.0;
    const double D = row.length;
    for (std::size_t i = 0; i < terms.size(); ++i) {
      const double f = counts[row.first + i];
      if (f == 0) continue;  // adds exactly +0.0 in bm25()
      score += bm25_term(idf[i], f, D, avgdl);
    }
    // Negated as in SQLite's bm25(), where a lower value is a better match.
    ranked.emplace_back(row.id, -1.0 * score);
  }
  keep_best_ranked(ranked, limit);
  return ranked;
}

}  // namespace lirn::workspace_index
