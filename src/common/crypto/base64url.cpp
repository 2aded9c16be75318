/*
 * Derives the URL-safe form from standard Base64 by dropping the fill and swapping two characters:
 * byte 0xFF goes from "/w==" to "_w".
 */
#include "common/crypto/base64url.h"

#include "common/crypto/base64.h"

namespace lirn::crypto {

std::string base64url_encode(std::span<const std::uint8_t> bytes) {
  std::string out = base64_encode(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+')
      c = '-';
    else if (c == '/')
      c = '_';
  }
  return out;
}

}  // namespace lirn::crypto
