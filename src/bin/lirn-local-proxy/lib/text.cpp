/*
 * Works on UTF-8 text one code point at a time: decode_at reads a sequence and reports its length,
 * and whitespace_at puts the result through is_unicode_whitespace. Trimming, splitting and
 * removing walk the text by that length, which is at least 1, so their loops end on malformed
 * input too. A malformed byte counts as one non-space character and stays in the result. The views
 * returned point into the caller's text, which must outlive them. The case comparison and the
 * number parser look at plain bytes and decode nothing.
 */
#include "bin/lirn-local-proxy/lib/text.h"

#include <string>

namespace lirn::local_proxy {
namespace {

// Decodes one well-formed UTF-8 sequence at `pos`; none (and `len` 1) for a
// byte that does not start one.
std::optional<char32_t> decode_at(std::string_view s, std::size_t pos, std::size_t& len) {
  len = 1;
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return b0;
  std::size_t need;
  char32_t cp;
  char32_t min;
  // C0 and C1 could start only overlong forms of ASCII, and F5 and above would pass U+10FFFF, so
  // neither group is taken as a lead byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (pos + need >= s.size()) return std::nullopt;
  for (std::size_t i = 1; i <= need; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses what the bit pattern alone lets through: E0 80 80 decodes to 0, below its min of
  // 0x800, and ED A0 80 decodes to the surrogate 0xD800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  len = need + 1;
  return cp;
}

bool whitespace_at(std::string_view s, std::size_t pos, std::size_t& len) {
  const auto cp = decode_at(s, pos, len);
  if (!cp) return false;
  return is_unicode_whitespace(*cp);
}

// The start of the character that ends at `end` (exclusive), when the bytes
// before it form a well-formed sequence; otherwise the byte before `end`.
std::size_t char_start_before(std::string_view s, std::size_t end) {
  std::size_t start = end - 1;
  std::size_t back = 0;
  // Three steps back are enough, as a sequence has at most four bytes. For "a" followed by E3 80
  // 80 and end 4, start goes from 3 to 1, where decoding gives length 3 and 1 + 3 meets end.
  while (start > 0 && back < 3 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
    --start;
    ++back;
  }
  std::size_t len;
  if (decode_at(s, start, len) && start + len == end) return start;
  return end - 1;
}

}  // namespace

bool is_unicode_whitespace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_whitespace(std::string_view text) {
  std::size_t begin = 0;
  std::size_t len;
  while (begin < text.size() && whitespace_at(text, begin, len)) begin += len;
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = char_start_before(text, end);
    if (!whitespace_at(text, start, len) || start + len != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_whitespace(text).empty(); }

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  // npos means that no piece is open; otherwise this is where the current piece began, and the
  // next white space or the end of the text closes it.
  std::size_t piece = std::string_view::npos;
  while (pos < text.size()) {
    std::size_t len;
    if (whitespace_at(text, pos, len)) {
      if (piece != std::string_view::npos) out.push_back(text.substr(piece, pos - piece));
      piece = std::string_view::npos;
    } else if (piece == std::string_view::npos) {
      piece = pos;
    }
    pos += len;
  }
  if (piece != std::string_view::npos) out.push_back(text.substr(piece));
  return out;
}

std::string remove_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len;
    if (!whitespace_at(text, pos, len)) out.append(text.substr(pos, len));
    pos += len;
  }
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
  // A lone "+" leaves nothing and is refused by the next check; in "++1" the second sign fails the
  // digit test.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace lirn::local_proxy
