#pragma once

// Small text helpers for the proxy's strict parsing. "Whitespace" is Unicode
// white space throughout, as the command line, the request reader and the
// PEM reader all trim and split by it.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lirn::local_proxy {

bool is_unicode_whitespace(char32_t c);

// Removes Unicode white space from both ends. Bytes that are not well-formed
// UTF-8 count as other characters.
std::string_view trim_whitespace(std::string_view text);

// True when the text holds nothing but Unicode white space.
bool is_blank(std::string_view text);

// The pieces between runs of Unicode white space, none empty.
std::vector<std::string_view> split_whitespace(std::string_view text);

// Removes every Unicode white-space character.
std::string remove_whitespace(std::string_view text);

// ASCII letters compared without regard to case, every other byte exactly.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// One optional leading "+", then one or more ASCII digits, at most `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);

}  // namespace lirn::local_proxy
