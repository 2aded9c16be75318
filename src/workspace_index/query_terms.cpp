/*
 * Cuts a typed query into lower-cased terms and phrases them as FTS5 MATCH text. tokenize_query
 * comes first; its terms feed the prefix and exact builders, and trigram_terms picks those long
 * enough for substring matching. The builders pass each term through quote_term, so the plus signs
 * of "c++" are matched as text and not read as FTS5's phrase operator.
 */
#include "workspace_index/query_terms.h"

#include "workspace_index/unicode.h"

namespace lirn::workspace_index {
namespace {

bool is_separator(char32_t c) {
  if (is_white_space(c)) return true;
  if (c < 0x80) {
    // A plus stays in its term, so "c++" is one term; the underscore (0x5F) below splits "foo_bar"
    // in two.
    if (c == '+') return false;
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
  }
  // The gaps between these ranges matter: 0xFF10 to 0xFF19, the fullwidth digits, stay inside
  // terms.
  return c == 0x200B || (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) ||
         (c >= 0x3001 && c <= 0x3003) || (c >= 0x3008 && c <= 0x3011) ||
         (c >= 0x3014 && c <= 0x301F) || (c >= 0xFF01 && c <= 0xFF0F) ||
         (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
         (c >= 0xFF5B && c <= 0xFF65);
}

}  // namespace

std::string quote_term(std::string_view term) {
  std::string out = "\"";
  for (char ch : term) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
  return out;
}

std::vector<std::string> tokenize_query(std::string_view query) {
  std::vector<std::string> terms;
  std::u32string current;
  std::size_t term_chars = 0;
  bool dropping = false;
  const auto finish = [&] {
    if (!current.empty()) {
      std::string text;
      for (char32_t c : current) append_utf8(text, c);
      terms.push_back(std::move(text));
    }
    current.clear();
    term_chars = 0;
    dropping = false;
  };
  std::size_t pos = 0;
  // The budget counts separators as well as term characters.
  for (std::size_t read = 0; read < kMaxQueryChars && pos < query.size(); ++read) {
    char32_t c = next_scalar(query, pos);
    if (is_separator(c)) {
      finish();
      if (terms.size() == kMaxQueryTerms) return terms;
      continue;
    }
    if (dropping) continue;
    if (term_chars < kMaxTermChars) {
      append_lower(current, c);
      term_chars = current.size();
      // A mapping may overshoot by a character or two; the term keeps it.
    } else {
      // The rest of an overlong word is dropped up to the next separator, so it gives one cut term
      // and not several.
      dropping = true;
    }
  }
  finish();
  if (terms.size() > kMaxQueryTerms) terms.resize(kMaxQueryTerms);
  return terms;
}

std::string build_match_expression(const std::vector<std::string>& terms,
                                   std::optional<std::string_view> column) {
  std::string out;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i) out += " OR ";
    // An FTS5 column filter binds only to the phrase after it, so each alternative repeats it.
    if (column) {
      out += *column;
      out += " : ";
    }
    out += quote_term(terms[i]);
    out += " *";
  }
  return out;
}

std::string build_exact_expression(const std::vector<std::string>& terms) {
  std::string out;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i) out += " OR ";
    out += quote_term(terms[i]);
  }
  return out;
}

std::vector<std::string> trigram_terms(const std::vector<std::string>& terms) {
  std::vector<std::string> out;
  for (const auto& t : terms) {
    // Counted in characters, not bytes: a trigram needs three of them.
    if (scalar_count(t) >= 3) out.push_back(t);
  }
  return out;
}

}  // namespace lirn::workspace_index
