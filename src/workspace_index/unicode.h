#pragma once

// The small piece of Unicode the index needs: UTF-8 decoding, lower case,
// White_Space and trimming. Text is UTF-8 throughout; ill-formed input is
// decoded as U+FFFD per maximal subpart.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"

namespace lirn::workspace_index {

// Decodes one scalar value at `pos` and advances it. Returns U+FFFD for an
// ill-formed sequence (advancing past its maximal subpart).
char32_t next_scalar(std::string_view text, std::size_t& pos);

std::u32string to_scalars(std::string_view text);
std::size_t scalar_count(std::string_view text);

// The bytes with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

bool is_white_space(char32_t c);

// `text` without Unicode White_Space at either end.
std::string_view trim_unicode(std::string_view text);

// The full lower-case mapping of one character (1 to 3 characters), as used
// by the query tokenizer.
void append_lower(std::u32string& out, char32_t c);

// The lower case of a whole text, with the final-sigma rule.
std::string to_lower_text(std::string_view text);

// The first `count` characters of `text` (all of it when shorter).
std::string_view first_scalars(std::string_view text, std::size_t count);

}  // namespace lirn::workspace_index
