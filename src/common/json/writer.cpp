#include "common/json/writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/json/number_format.h"
#include "common/utf8.h"

namespace lirn::json {

namespace {
constexpr std::size_t kInitialCapacity = 128;
constexpr char kHex[] = "0123456789abcdef";
// Bytes each input byte takes in a JSON string: quote, backslash and the
// controls are escaped.
constexpr std::array<std::uint8_t, 256> kEscapedSize = [] {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c) table[c] = c < 0x20 ? 6 : 1;
  for (int c : {0x22, 0x5C, 0x08, 0x09, 0x0A, 0x0C, 0x0D}) table[static_cast<std::size_t>(c)] = 2;
  return table;
}();
}  // namespace

Writer::Writer(Flavour flavour, std::size_t limit) : flavour_(flavour), limit_(limit) {
  out_.reserve(kInitialCapacity < limit ? kInitialCapacity : limit);
}

Writer Writer::compact() { return Writer(Flavour::compact, static_cast<std::size_t>(-1)); }
Writer Writer::pretty() { return Writer(Flavour::pretty, static_cast<std::size_t>(-1)); }
Writer Writer::response_body(std::size_t max_bytes) { return Writer(Flavour::compact, max_bytes); }

void Writer::fail(std::string message) {
  if (!error_) error_ = WriteError{std::move(message)};
}

void Writer::append(std::string_view bytes) {
  if (error_) return;
  if (bytes.size() > limit_ - out_.size()) {
    fail("failed to write whole buffer");
    return;
  }
  out_.append(bytes);
}

void Writer::append(char c) { append(std::string_view(&c, 1)); }

void Writer::newline_indent() {
  append('\n');
  for (std::size_t i = 0; i < frames_.size(); ++i) append("  ");
}

// Separators and indentation before a value: nothing after a key; a comma
// (and, pretty, a line break and indent) before an array element.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (frames_.empty() || !frames_.back().is_array) return;
  Frame& frame = frames_.back();
  if (frame.has_members) append(',');
  frame.has_members = true;
  if (flavour_ == Flavour::pretty) newline_indent();
}

void Writer::key(std::string_view name) {
  if (frames_.empty() || frames_.back().is_array) return;  // misuse: ignore
  Frame& frame = frames_.back();
  if (frame.has_members) append(',');
  frame.has_members = true;
  if (flavour_ == Flavour::pretty) newline_indent();
  write_escaped(name);
  append(flavour_ == Flavour::pretty ? std::string_view(": ") : std::string_view(":"));
  after_key_ = true;
}

void Writer::begin_object() {
  before_value();
  append('{');
  frames_.push_back(Frame{false, false});
}

void Writer::begin_array() {
  before_value();
  append('[');
  frames_.push_back(Frame{true, false});
}

void Writer::end_object() {
  if (frames_.empty()) return;
  bool had = frames_.back().has_members;
  frames_.pop_back();
  if (flavour_ == Flavour::pretty && had) newline_indent();
  append('}');
}

void Writer::end_array() {
  if (frames_.empty()) return;
  bool had = frames_.back().has_members;
  frames_.pop_back();
  if (flavour_ == Flavour::pretty && had) newline_indent();
  append(']');
}

namespace {

#if defined(__SSE2__)
// Bit i set where block byte i is a quote, a backslash or a control.
int escaped_mask(__m128i block) {
  const __m128i hits =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))),
                   _mm_cmpeq_epi8(_mm_max_epu8(block, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F)));
  return _mm_movemask_epi8(hits);
}
#endif

// The size of `text` escaped, without the quotes. Sixteen bytes at a time: a
// note's whole text goes through here for every document the bridge serves.
std::size_t escaped_size(std::string_view text) {
  std::size_t size = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    for (int mask = escaped_mask(block); mask != 0; mask &= mask - 1) {
      size += kEscapedSize[static_cast<unsigned char>(text[i + __builtin_ctz(mask)])] - 1;
    }
  }
#endif
  for (; i < text.size(); ++i) size += kEscapedSize[static_cast<unsigned char>(text[i])] - 1;
  return size;
}

// Each byte's escape, padded to eight bytes, so that the block loop stores one
// without branching on which it is.
constexpr std::array<std::array<char, 8>, 256> kEscapeBytes = [] {
  std::array<std::array<char, 8>, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    table[c] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF], 0, 0};
  }
  for (auto [c, letter] : std::array<std::pair<int, char>, 7>{{{0x22, '"'},
                                                               {0x5C, '\\'},
                                                               {0x08, 'b'},
                                                               {0x09, 't'},
                                                               {0x0A, 'n'},
                                                               {0x0C, 'f'},
                                                               {0x0D, 'r'}}}) {
    table[static_cast<std::size_t>(c)] = {'\\', letter, 0, 0, 0, 0, 0, 0};
  }
  return table;
}();

// Writes the escape of one byte that needs it; returns the bytes written.
std::size_t write_escape(char* out, unsigned char c) {
  out[0] = '\\';
  switch (c) {
    case '"':
      out[1] = '"';
      return 2;
    case '\\':
      out[1] = '\\';
      return 2;
    case 0x08:
      out[1] = 'b';
      return 2;
    case 0x09:
      out[1] = 't';
      return 2;
    case 0x0A:
      out[1] = 'n';
      return 2;
    case 0x0C:
      out[1] = 'f';
      return 2;
    case 0x0D:
      out[1] = 'r';
      return 2;
    default:
      out[1] = 'u';
      out[2] = '0';
      out[3] = '0';
      out[4] = kHex[c >> 4];
      out[5] = kHex[c & 0xF];
      return 6;
  }
}

}  // namespace

std::size_t escaped_string_size(std::string_view text) { return escaped_size(text); }

// Sizes the escaped text first, then writes it into output that is not
// zero-filled first, sixteen plain bytes at a time.
void Writer::write_escaped(std::string_view text) {
  const std::size_t size = escaped_size(text) + 2;
  if (error_) return;
  if (size > limit_ - out_.size()) {
    fail("failed to write whole buffer");
    return;
  }
  // The size handed to the callback is not used: g++ 12's library may pass
  // the grown capacity instead of the size asked for.
  const std::size_t start = out_.size();
  // Room for the few short members that usually follow a long text, so that
  // they do not copy it all into a larger buffer.
  constexpr std::size_t kRoomAfter = 256;
  if (out_.capacity() < start + size && size > kRoomAfter) {
    out_.reserve(std::min(start + size + kRoomAfter, limit_));
  }
  out_.resize_and_overwrite(start + size, [&](char* out, std::size_t) {
    char* at = out + start;
    *at++ = '"';
    const char* p = text.data();
    const char* const end = p + text.size();
#if defined(__SSE2__)
    // While 32 input bytes remain, every escape of a block is written from
    // the one mask, and the plain bytes before it as a 16-byte copy starting
    // at them (which stays inside the input, and inside the output, as at
    // least 17 input bytes and so 17 output bytes remain from there).
    while (end - p >= 32) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      int mask = escaped_mask(block);
      if (mask == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), block);
        p += 16;
        at += 16;
        continue;
      }
      const char* from = p;
      do {
        const char* hit = p + __builtin_ctz(mask);
        mask &= mask - 1;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
        at += hit - from;
        const auto c = static_cast<unsigned char>(*hit);
        std::memcpy(at, kEscapeBytes[c].data(), 8);
        at += kEscapedSize[c];
        from = hit + 1;
      } while (mask != 0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
      at += p + 16 - from;
      p += 16;
    }
    // While 16 input bytes remain, at least 17 output bytes do (the closing
    // quote), so a whole block may be stored even when only part of it is
    // plain. The escape after the plain bytes is written at its own size: as
    // few as three output bytes may remain past them.
    while (end - p >= 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), block);
      const int mask = escaped_mask(block);
      if (mask == 0) {
        p += 16;
        at += 16;
        continue;
      }
      const int plain = __builtin_ctz(mask);
      at += plain;
      at += write_escape(at, static_cast<unsigned char>(p[plain]));
      p += plain + 1;
    }
#endif
    for (; p < end; ++p) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (kEscapedSize[c] == 1) {
        *at++ = *p;
      } else {
        at += write_escape(at, c);
      }
    }
    *at = '"';
    return start + size;
  });
}

void Writer::string(std::string_view text) {
  before_value();
  write_escaped(text);
}

void Writer::boolean(bool value) {
  before_value();
  append(value ? std::string_view("true") : std::string_view("false"));
}

void Writer::null() {
  before_value();
  append("null");
}

void Writer::u64(std::uint64_t value) {
  before_value();
  append(std::to_string(value));
}

void Writer::u128(unsigned __int128 value) {
  before_value();
  append(format_u128(value));
}

void Writer::i64(std::int64_t value) {
  before_value();
  append(std::to_string(value));
}

void Writer::f64(double value) {
  before_value();
  if (value != value || value - value != 0) {  // NaN or infinite
    append("null");
    return;
  }
  append(format_f64(value));
}

void Writer::path(const std::filesystem::path& value) {
  const std::string& text = value.native();
  if (!is_valid_utf8(text)) {
    fail("path contains invalid UTF-8 characters");
    return;
  }
  string(text);
}

void Writer::reserve(std::size_t bytes) {
  const std::size_t room = limit_ - out_.size();
  out_.reserve(out_.size() + std::min(bytes, room));
}

void Writer::raw_value(std::string_view json) {
  before_value();
  append(json);
}

std::expected<std::string, WriteError> Writer::finish() && {
  if (error_) return std::unexpected(std::move(*error_));
  return std::move(out_);
}

}  // namespace lirn::json
