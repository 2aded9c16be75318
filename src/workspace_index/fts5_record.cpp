/*
 * Decodes and encodes SQLite varints, big-endian groups of seven bits in one to nine bytes. The
 * reader and the writer must agree on the ninth byte, which holds eight bits.
 */
#include "workspace_index/fts5_record.h"

namespace lirn::workspace_index {

bool read_fts5_varint(std::span<const std::uint8_t> in, std::size_t& pos, std::uint64_t& out) {
  out = 0;
  for (int i = 0; i < 9; ++i) {
    if (pos >= in.size()) return false;
    const std::uint8_t b = in[pos++];
    // Eight bytes give 56 bits, and the ninth adds all eight of its own, so its high bit is data
    // and not a continuation mark.
    if (i == 8) {
      out = (out << 8) | b;
      return true;
    }
    out = (out << 7) | (b & 0x7f);
    if ((b & 0x80) == 0) return true;
  }
  return true;
}

// An empty record gives an empty list, not nullopt.
std::optional<std::vector<std::uint64_t>> read_fts5_varints(std::span<const std::uint8_t> record) {
  std::vector<std::uint64_t> values;
  for (std::size_t pos = 0; pos < record.size();) {
    std::uint64_t v = 0;
    if (!read_fts5_varint(record, pos, v)) return std::nullopt;
    values.push_back(v);
  }
  return values;
}

void append_fts5_varint(std::string& out, std::uint64_t value) {
  // Nine bytes, the last of eight bits, for values past 56 bits.
  if (value >> 56) {
    char bytes[9];
    bytes[8] = static_cast<char>(value & 0xff);
    value >>= 8;
    for (int i = 7; i >= 0; --i, value >>= 7) bytes[i] = static_cast<char>((value & 0x7f) | 0x80);
    out.append(bytes, 9);
    return;
  }
  // Groups are collected lowest first and appended in reverse: 300 is stored as AC 82, the first
  // byte loses its high bit, and the output is 82 2C.
  char bytes[8];
  int n = 0;
  do {
    bytes[n++] = static_cast<char>((value & 0x7f) | 0x80);
    value >>= 7;
  } while (value);
  bytes[0] &= 0x7f;  // the last byte written is the record's last
  for (int i = n - 1; i >= 0; --i) out += bytes[i];
}

}  // namespace lirn::workspace_index
