/*
 * Folds text the way SQLite's trigram tokenizer does and checks whether a text's word terms equal
 * that folding. ASCII is lowered by arithmetic, and any other character is put to the tokenizer
 * once and then remembered in the fold object. open() has to succeed before fold() meets a
 * character outside ASCII. The check runs the word tokenizer and folds the source of each term
 * until one differs.
 */
#include "workspace_index/trigram_fold.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "workspace_index/unicode.h"

namespace lirn::workspace_index {

std::expected<void, SqliteFailure> TrigramFold::open(Connection& conn) {
  return tokenizer_.open(conn, "trigram");
}

std::expected<void, SqliteFailure> TrigramFold::fold(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    // Eight ASCII bytes at a time: capitals get the 0x20 bit. Candidates of
    // a common substring are most notes, of several MiB some.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    for (std::uint64_t word; pos + 8 <= text.size(); pos += 8) {
      std::memcpy(&word, text.data() + pos, 8);
      // A byte outside ASCII in the group leaves it to the code below, which handles one character
      // before groups are tried again.
      if (word & kHigh) break;
      // With all bytes below 0x80 the sums stay within their byte. For 'A', 0x41 + 0x3F sets the
      // high bit and 0x41 + 0x25 doesn't, so 0x80 >> 2 adds 0x20 and gives 'a'; '[' (0x5B) sets
      // both and stays as it is.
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

std::expected<char32_t, SqliteFailure> TrigramFold::ask(char32_t c) {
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
  // No token came back, so the character stands for itself.
  return first.seen ? first.c : c;
}

std::expected<bool, SqliteFailure> word_terms_match_folded_text(Connection& conn,
                                                                std::string_view text) {
  if (std::all_of(text.begin(), text.end(),
                  [](char ch) { return (static_cast<unsigned char>(ch) & 0x80) == 0; }))
    return true;
  Fts5Tokenizer words;
  if (auto r = words.open(conn, "unicode61"); !r) return std::unexpected(r.error());
  struct Check {
    std::string_view text;
    TrigramFold fold;
    std::string folded;
    bool same = true;
    std::optional<SqliteFailure> failure;
  } check{text, {}, {}, true, std::nullopt};
  if (auto r = check.fold.open(conn); !r) return std::unexpected(r.error());
  auto r = words.tokenize(
      text, &check, [](void* ctx, int, const char* token, int bytes, int start, int end) {
        auto* c = static_cast<Check*>(ctx);
        // After the first difference the answer is settled, and returning OK lets the tokenizer
        // finish without an error.
        if (!c->same) return SQLITE_OK;
        const auto source =
            c->text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
        if (auto f = c->fold.fold(source, c->folded); !f) {
          c->failure = f.error();
          return SQLITE_ERROR;
        }
        c->same = c->folded == std::string_view(token, static_cast<std::size_t>(bytes));
        return SQLITE_OK;
      });
  // Checked before `r`, so a folding failure is reported itself rather than as the callback's
  // SQLITE_ERROR.
  if (check.failure) return std::unexpected(*check.failure);
  if (!r) return std::unexpected(r.error());
  return check.same;
}

}  // namespace lirn::workspace_index
