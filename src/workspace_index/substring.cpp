#include "workspace_index/substring.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <unordered_map>

#include "workspace_index/fts5_tokenizer.h"
#include "workspace_index/search.h"
#include "workspace_index/unicode.h"

namespace lirn::workspace_index {
namespace {

constexpr const char* kCandidates =
    "SELECT rowid FROM docs_trigram WHERE docs_trigram MATCH ?1 ORDER BY rowid";
constexpr const char* kTexts = "SELECT name, body FROM docs_fts WHERE rowid = ?1";
constexpr const char* kSize = "SELECT sz FROM docs_trigram_docsize WHERE id = ?1";
constexpr const char* kTotals = "SELECT block FROM docs_trigram_data WHERE id = 1";
constexpr const char* kWordDocuments =
    "SELECT rowid FROM docs_fts WHERE docs_fts MATCH ?1 ORDER BY rowid";
// Above this many words holding a term, reading their documents' list costs
// about what it saves.
constexpr std::size_t kMaxNarrowingWords = 512;

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
  return out;
}

// SQLite's varint, as FTS5's records write it.
bool read_varint(std::span<const std::uint8_t> in, std::size_t& pos, std::uint64_t& out) {
  out = 0;
  for (int i = 0; i < 9; ++i) {
    if (pos >= in.size()) return false;
    const std::uint8_t b = in[pos++];
    if (i == 8) {
      out = (out << 8) | b;
      return true;
    }
    out = (out << 7) | (b & 0x7f);
    if ((b & 0x80) == 0) return true;
  }
  return true;
}

std::int64_t size_total(std::span<const std::uint8_t> record) {
  std::size_t pos = 0;
  std::int64_t total = 0;
  for (std::uint64_t v = 0; pos < record.size();) {
    if (!read_varint(record, pos, v)) return -1;
    total += static_cast<std::int64_t>(v);
  }
  return total;
}

// The trigram tokenizer's folding, character by character: ASCII capitals
// by rule, any other character asked of the tokenizer once (three of it make
// one token, whose first character is the folded one).
class TrigramFold {
 public:
  std::expected<void, SqliteFailure> open(Connection& conn) {
    return tokenizer_.open(conn, "trigram");
  }

  std::expected<void, SqliteFailure> fold(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
      // Eight ASCII bytes at a time: capitals get the 0x20 bit. Candidates of
      // a common substring are most notes, of several MiB some.
      constexpr std::uint64_t kOnes = 0x0101010101010101ull;
      constexpr std::uint64_t kHigh = 0x8080808080808080ull;
      for (std::uint64_t word; pos + 8 <= text.size(); pos += 8) {
        std::memcpy(&word, text.data() + pos, 8);
        if (word & kHigh) break;
        const std::uint64_t from_a = word + kOnes * (0x80 - 'A');  // high bit: >= 'A'
        const std::uint64_t past_z = word + kOnes * (0x7f - 'Z');  // high bit: > 'Z'
        word |= ((from_a & ~past_z) & kHigh) >> 2;
        out.append(reinterpret_cast<const char*>(&word), 8);
      }
      if (pos >= text.size()) break;
      const unsigned char byte = static_cast<unsigned char>(text[pos]);
      if (byte < 0x80) {
        out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
        ++pos;
        continue;
      }
      const char32_t c = next_scalar(text, pos);
      auto it = memo_.find(c);
      if (it == memo_.end()) {
        auto folded = ask(c);
        if (!folded) return std::unexpected(folded.error());
        it = memo_.emplace(c, *folded).first;
      }
      append_utf8(out, it->second);
    }
    return {};
  }

 private:
  std::expected<char32_t, SqliteFailure> ask(char32_t c) {
    std::string three;
    for (int i = 0; i < 3; ++i) append_utf8(three, c);
    struct First {
      bool seen = false;
      char32_t c = 0;
    } first;
    auto r = tokenizer_.tokenize(
        three, &first, [](void* ctx, int, const char* token, int bytes, int, int) {
          auto* f = static_cast<First*>(ctx);
          if (!f->seen && bytes > 0) {
            std::size_t at = 0;
            f->c = next_scalar(std::string_view(token, static_cast<std::size_t>(bytes)), at);
            f->seen = true;
          }
          return SQLITE_OK;
        });
    if (!r) return std::unexpected(r.error());
    return first.seen ? first.c : c;
  }

  Fts5Tokenizer tokenizer_;
  std::unordered_map<char32_t, char32_t> memo_;
};

// Occurrences of `needle` in `text`, overlapping ones included (a phrase of
// trigrams matches at every position where its tokens follow one another).
std::uint32_t occurrences(std::string_view text, std::string_view needle) {
  std::uint32_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;) {
    ++count;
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

// The vocabulary's words holding `needle`, as a MATCH expression of quoted
// words joined by OR (empty when none does); nullopt past the cap.
std::optional<std::string> words_holding(const Vocabulary& vocabulary, std::string_view needle) {
  std::string expression;
  std::size_t words = 0;
  const std::string_view text = vocabulary.text;
  const auto& rows = vocabulary.rows;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;) {
    // The terms lie back to back: the match must lie inside one of them.
    auto it = std::upper_bound(
        rows.begin(), rows.end(), at,
        [](std::size_t pos, const Vocabulary::Row& row) { return pos < row.offset; });
    std::size_t next = at + 1;
    if (it != rows.begin()) {
      const auto& row = *std::prev(it);
      if (at + needle.size() <= row.offset + row.bytes) {
        if (row.doc > 0) {
          if (++words > kMaxNarrowingWords) return std::nullopt;
          if (!expression.empty()) expression += " OR ";
          expression += quoted(text.substr(row.offset, row.bytes));
        }
        next = row.offset + row.bytes;
      }
    }
    at = text.find(needle, next);
  }
  return expression;
}

}  // namespace

std::string build_trigram_candidates(const std::vector<std::string>& terms) {
  std::string out;
  for (const auto& term : terms) {
    std::vector<std::size_t> starts;
    for (std::size_t pos = 0; pos < term.size();) {
      starts.push_back(pos);
      (void)next_scalar(term, pos);
    }
    starts.push_back(term.size());
    if (starts.size() < 4) continue;
    if (!out.empty()) out += " OR ";
    out += '(';
    for (std::size_t i = 0; i + 3 < starts.size(); ++i) {
      if (i > 0) out += " AND ";
      out += quoted(std::string_view(term).substr(starts[i], starts[i + 3] - starts[i]));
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

  // The documents of the words holding a term, when every term is narrowed.
  const char* statement = kCandidates;
  if (narrowing) {
    std::string words;
    for (const auto& needle : needles) {
      std::optional<std::string> holding;
      if (needle.size() >= 3 && ascii_word_chars(needle))
        holding = words_holding(*narrowing, needle);
      if (!holding) {
        words.clear();
        statement = nullptr;
        break;
      }
      if (holding->empty()) continue;
      if (!words.empty()) words += " OR ";
      words += *holding;
    }
    if (statement) {
      if (words.empty()) return ranked;  // no document holds any term
      expression = std::move(words);
      statement = kWordDocuments;
    }
  }
  if (!statement) statement = kCandidates;

  std::vector<std::int64_t> candidates;
  {
    auto stmt = conn.cached(statement);
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, std::string_view(expression));
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      candidates.push_back(stmt->column_int(0));
    }
  }
  if (candidates.empty()) return ranked;

  std::int64_t rows = 0, tokens = 0;
  {
    auto stmt = conn.cached(kTotals);
    if (!stmt) return std::unexpected(stmt.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (*row) {
      const auto record = stmt->column_blob(0);
      std::size_t pos = 0;
      std::uint64_t n = 0;
      if (read_varint(record, pos, n)) {
        rows = static_cast<std::int64_t>(n);
        tokens = size_total(record.subspan(pos));
      }
    }
  }

  // Per matched row its length and each term's count over both columns.
  struct Row {
    std::int64_t id;
    double length;
    std::uint32_t first;
  };
  std::vector<Row> matched;
  std::vector<std::uint32_t> counts;  // terms.size() per matched row
  std::vector<std::int64_t> documents(terms.size(), 0);
  std::string name, body;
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
    const auto first = static_cast<std::uint32_t>(counts.size());
    bool any = false;
    for (std::size_t i = 0; i < needles.size(); ++i) {
      const std::uint32_t n =
          needles[i].empty() ? 0 : occurrences(name, needles[i]) + occurrences(body, needles[i]);
      counts.push_back(n);
      if (n > 0) {
        ++documents[i];
        any = true;
      }
    }
    if (!any) {
      counts.resize(first);
      continue;
    }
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
  }

  // bm25() step for step, so the doubles come out bit for bit the same.
  std::vector<double> idf(terms.size(), 0.0);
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
    ranked.emplace_back(row.id, -1.0 * score);
  }
  keep_best_ranked(ranked, limit);
  return ranked;
}

}  // namespace lirn::workspace_index
