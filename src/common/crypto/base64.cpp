#include "common/crypto/base64.h"

#include <openssl/evp.h>

namespace lirn::crypto {
namespace {

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  // EVP_EncodeBlock writes "=" fill and a closing NUL, and no line breaks.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// Our own loop: EVP_DecodeBlock skips surrounding whitespace, counts the fill
// as zero bytes and accepts stray bits, so it does not give one text per value.
std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int fill = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (c == '=' && last && j >= 2) {
        v[j] = 0;
        ++fill;
        continue;
      }
      if (fill > 0) return std::nullopt;  // data after "="
      v[j] = sextet(c);
      if (v[j] < 0) return std::nullopt;
    }
    if ((fill == 1 && (v[2] & 0x03) != 0) || (fill == 2 && (v[1] & 0x0F) != 0)) return std::nullopt;
    const std::uint32_t bits =
        (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
        (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
    out.push_back(static_cast<char>(bits >> 16));
    if (fill < 2) out.push_back(static_cast<char>((bits >> 8) & 0xFF));
    if (fill < 1) out.push_back(static_cast<char>(bits & 0xFF));
  }
  return out;
}

}  // namespace lirn::crypto
