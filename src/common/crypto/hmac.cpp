/*
 * Computes HMAC-SHA256 through OpenSSL's one-shot call. The text overload views its characters as
 * bytes without copying them, and the hex form builds on that overload, so every path ends in the
 * span overload, where empty input and failure are handled.
 */
#include "common/crypto/hmac.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>

#include "common/crypto/hex.h"

namespace lirn::crypto {

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
  // Only its address is used: the length passed stays 0, so this byte never enters the MAC.
  static constexpr std::uint8_t kEmpty = 0;
  Sha256Digest mac{};
  unsigned int size = 0;
  // OpenSSL wants a non-null key even when it is empty.
  const std::uint8_t* key_data = key.empty() ? &kEmpty : key.data();
  const std::uint8_t* message_data = message.empty() ? &kEmpty : message.data();
  if (HMAC(EVP_sha256(), key_data, static_cast<int>(key.size()), message_data, message.size(),
           mac.data(), &size) == nullptr ||
      size != mac.size()) {
    std::abort();  // allocation failure only
  }
  return mac;
}

Sha256Digest hmac_sha256(std::string_view key, std::string_view message) {
  return hmac_sha256(
      std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()),
      std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
}

std::string hmac_sha256_hex(std::string_view key, std::string_view message) {
  return hex_lower(hmac_sha256(key, message));
}

}  // namespace lirn::crypto
