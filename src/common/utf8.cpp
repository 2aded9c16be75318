/*
 * Checks, repairs and produces UTF-8. One helper skips runs of ASCII and another measures a single
 * sequence, giving 0 for a bad one. The whole-buffer check stops at that 0, while the lossy copy
 * writes a replacement and goes on. The piecewise check holds back a sequence cut by the end of a
 * piece and has the whole-buffer check judge it once complete.
 */
#include "common/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lirn {
namespace {

// Length of the well-formed sequence starting at `i`, or 0 when ill-formed.
std::size_t sequence_length(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return 1;
  std::size_t n = 0;
  // Bounds for the second byte, the only one whose range depends on the lead: 0xE0 and 0xF0 raise
  // the floor against overlongs, 0xED lowers the ceiling against surrogates, 0xF4 against values
  // past U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return n;
}

// Length of the run of ASCII bytes from `i`, eight at a time.
std::size_t ascii_run(std::string_view s, std::size_t i) {
  const std::size_t start = i;
  while (i + 8 <= s.size()) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    // Tests the top bit of all eight bytes at once, in any byte order; the loop below then finds
    // the exact byte.
    if (word & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i - start;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    i += ascii_run(bytes, i);
    if (i >= bytes.size()) break;
    const std::size_t n = sequence_length(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

namespace {

// The bytes a sequence with this lead byte takes (any lead of 0xC0 and up;
// whether it is allowed is for is_valid_utf8 to say).
std::size_t lead_length(unsigned char lead) { return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2; }

}  // namespace

bool Utf8Check::feed(std::string_view piece) {
  if (!ok_) return false;
  if (!held_.empty()) {
    // With 0xE2 0x82 held, the lead needs three bytes, so one is missing.
    const std::size_t missing = lead_length(static_cast<unsigned char>(held_[0])) - held_.size();
    if (piece.size() < missing) {
      held_.append(piece);
      return true;
    }
    held_.append(piece.substr(0, missing));
    piece.remove_prefix(missing);
    ok_ = is_valid_utf8(held_);
    held_.clear();
    if (!ok_) return false;
  }
  // A sequence the piece's end cuts short waits for the next piece.
  std::size_t end = piece.size();
  // A cut sequence has at most three bytes present. For a piece ending in 0xE2 0x82, the second
  // step back finds a lead that needs three bytes, so both are held. Without a lead in reach
  // nothing is held, and the check below rejects stray continuation bytes.
  for (std::size_t back = 1; back <= 3 && back <= piece.size(); ++back) {
    const auto byte = static_cast<unsigned char>(piece[piece.size() - back]);
    if (byte < 0x80) break;
    if (byte >= 0xC0) {
      if (lead_length(byte) > back) end = piece.size() - back;
      break;
    }
  }
  held_.assign(piece.substr(end));
  ok_ = is_valid_utf8(piece.substr(0, end));
  return ok_;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t ascii = ascii_run(bytes, i);
    out.append(bytes.substr(i, ascii));
    i += ascii;
    if (i >= bytes.size()) break;
    const std::size_t n = sequence_length(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Moves on one byte only, so 0xE2 0x82 before "A" gives two replacements and keeps the "A".
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

// The ranges pick the shortest form: U+20AC falls in the third and becomes 0xE2 0x82 0xAC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace lirn
