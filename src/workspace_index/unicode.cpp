/*
 * Decodes UTF-8 one character at a time and builds trimming, counting, prefix, repair and
 * lowercasing helpers on that decoder. Callers hand next_scalar a position that it moves forward,
 * so loops end even on malformed input, which comes out as U+FFFD. Lowercasing combines sorted
 * range tables, a table of characters with their own lowercase sequences, and the final-sigma
 * rule, which looks at neighbouring characters.
 */
#include "workspace_index/unicode.h"

#include <algorithm>

#include "workspace_index/unicode_tables.h"

namespace lirn::workspace_index {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The ranges must be sorted and not overlap: upper_bound finds the first one starting after `c`,
// so only the one before it can hold `c`.
bool in_ranges(const tables::CodeRange* ranges, std::size_t count, char32_t c) {
  const auto* end = ranges + count;
  const auto* it = std::upper_bound(
      ranges, end, c, [](char32_t v, const tables::CodeRange& r) { return v < r.first; });
  return it != ranges && c <= (it - 1)->last;
}

char32_t simple_lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  const auto* end = tables::kLowerRuns + tables::kLowerRunCount;
  const auto* it =
      std::upper_bound(tables::kLowerRuns, end, c,
                       [](char32_t v, const tables::LowerRun& r) { return v < r.first; });
  if (it == tables::kLowerRuns) return c;
  const auto& run = *(it - 1);
  // Only every stride-th character of a run changes. In a run from 0x100 with stride 2 and delta
  // 1, 0x102 would become 0x103, while 0x103 is returned as it is.
  if (c > run.last || (c - run.first) % run.stride != 0) return c;
  return static_cast<char32_t>(static_cast<int>(c) + run.delta);
}

bool is_cased(char32_t c) { return in_ranges(tables::kCased, tables::kCasedCount, c); }
bool is_case_ignorable(char32_t c) {
  return in_ranges(tables::kCaseIgnorable, tables::kCaseIgnorableCount, c);
}

// Final_Sigma: a cased letter before (skipping case-ignorables) and none after.
bool is_final_sigma(const std::u32string& s, std::size_t i) {
  bool before = false;
  for (std::size_t j = i; j-- > 0;) {
    if (is_case_ignorable(s[j])) continue;
    before = is_cased(s[j]);
    break;
  }
  if (!before) return false;
  for (std::size_t j = i + 1; j < s.size(); ++j) {
    if (is_case_ignorable(s[j])) continue;
    return !is_cased(s[j]);
  }
  return true;
}

}  // namespace

// `pos` must be below text.size(). Each call moves it by at least one byte.
char32_t next_scalar(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int need = 0;
  char32_t c = 0;
  // The narrower limits hold for the second byte only: they shut out overlong forms (E0, F0),
  // surrogates (ED) and values above U+10FFFF (F4).
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++pos;
    return kReplacement;
  }
  std::size_t i = pos + 1;
  for (int k = 0; k < need; ++k, ++i) {
    if (i >= text.size()) {
      pos = i;
      return kReplacement;
    }
    unsigned char b = byte(i);
    // The offending byte is not consumed, so E2 41 gives U+FFFD and then 'A'.
    if (b < lo || b > hi) {
      pos = i;
      return kReplacement;
    }
    lo = 0x80;
    hi = 0xBF;
    // For E2 82 AC, `c` goes from 0x2 to 0x82 to 0x20AC.
    c = (c << 6) | (b & 0x3F);
  }
  pos = i;
  return c;
}

std::u32string to_scalars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) out.push_back(next_scalar(text, pos));
  return out;
}

std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) next_scalar(text, pos);
  return n;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // Copy the longest ASCII run at once; the bodies are mostly ASCII.
    std::size_t run = pos;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    out.append(bytes.substr(pos, run - pos));
    pos = run;
    if (pos >= bytes.size()) break;
    std::size_t start = pos;
    char32_t c = next_scalar(bytes, pos);
    // A U+FFFD that is really in the input looks like a decoding error, so its three bytes are
    // compared; the length alone won't do, as a cut-off four-byte sequence can also take three.
    if (c == kReplacement && !(pos - start == 3 && bytes.substr(start, 3) == "\xEF\xBF\xBD")) {
      append_utf8(out, kReplacement);
    } else {
      out.append(bytes.substr(start, pos - start));
    }
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t pos = begin;
    if (!is_white_space(next_scalar(text, pos))) break;
    begin = pos;
  }
  // UTF-8 is decoded forwards only, so the end is found by remembering where the last character
  // that isn't white space stopped. Text of white space alone gives an empty view.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    char32_t c = next_scalar(text, pos);
    if (!is_white_space(c)) end = pos;
  }
  return text.substr(begin, end - begin);
}

void append_lower(std::u32string& out, char32_t c) {
  if (c >= 0x80) {
    for (std::size_t i = 0; i < tables::kLowerMultiCount; ++i) {
      if (tables::kLowerMulti[i].code == c) {
        out.append(tables::kLowerMulti[i].lower, tables::kLowerMulti[i].count);
        return;
      }
    }
  }
  out.push_back(simple_lower(c));
}

std::string to_lower_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  // Fast path over the ASCII prefix, where bytes and characters coincide.
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) {
    char ch = text[pos++];
    out.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch);
  }
  if (pos == text.size()) return out;
  // The final-sigma rule looks at neighbours, the ASCII prefix included.
  const std::u32string all = to_scalars(text);
  std::u32string lowered;
  // `pos` counts bytes, but in the ASCII prefix that equals the character index, so the loop takes
  // up right after what is already in `out`.
  for (std::size_t i = pos; i < all.size(); ++i) {
    char32_t c = all[i];
    if (c == 0x03A3 && is_final_sigma(all, i)) {
      lowered.push_back(0x03C2);
    } else {
      append_lower(lowered, c);
    }
  }
  for (char32_t c : lowered) append_utf8(out, c);
  return out;
}

// Returns a view into `text`; asking for more characters than there are gives all of it.
std::string_view first_scalars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) next_scalar(text, pos);
  return text.substr(0, pos);
}

}  // namespace lirn::workspace_index
