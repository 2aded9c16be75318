/*
 * Unequal lengths return early through an ordinary branch; only non-empty texts of equal length
 * reach OpenSSL's fixed-time comparison.
 */
#include "common/crypto/constant_time.h"

#include <openssl/crypto.h>

namespace lirn::crypto {

bool constant_time_equals(std::string_view presented, std::string_view expected) {
  if (presented.size() != expected.size()) return false;
  if (expected.empty()) return true;
  return CRYPTO_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

}  // namespace lirn::crypto
