#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/crypto/sha256.h"

namespace lirn::crypto {

// HMAC-SHA256 (RFC 2104, block size 64): a key longer than 64 bytes is hashed
// first, a shorter one is zero-padded. Secrets key it in their 64-character
// text form, never as decoded bytes. Cannot fail.
Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);
Sha256Digest hmac_sha256(std::string_view key, std::string_view message);

// The MAC as 64 lower-case hexadecimal digits: the health proof form.
std::string hmac_sha256_hex(std::string_view key, std::string_view message);

}  // namespace lirn::crypto
