#pragma once

// Text folded as the trigram table folds it, and whether a document's word
// terms are exactly its trigram-folded text. Where they are, a substring of
// ASCII letters and digits occurs in the document as often as the word
// index's counts of the terms holding it say, so a substring search needs
// no body of such a document.

#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>

#include "workspace_index/fts5_tokenizer.h"
#include "workspace_index/sqlite_connection.h"

namespace lirn::workspace_index {

// The trigram tokenizer's folding, character by character: ASCII capitals
// by rule, any other character asked of the tokenizer once (three of it make
// one token, whose first character is the folded one).
class TrigramFold {
 public:
  std::expected<void, SqliteFailure> open(Connection& conn);
  std::expected<void, SqliteFailure> fold(std::string_view text, std::string& out);

 private:
  std::expected<char32_t, SqliteFailure> ask(char32_t c);

  Fts5Tokenizer tokenizer_;
  std::unordered_map<char32_t, char32_t> memo_;
};

// False when some term the word tokenizer makes of `text` differs from the
// trigram folding of the characters it was made of (an accent the word
// index drops, say). Text of ASCII bytes only is never asked of a tokenizer.
std::expected<bool, SqliteFailure> word_terms_match_folded_text(Connection& conn,
                                                                std::string_view text);

}  // namespace lirn::workspace_index
