/*
 * Draws bytes from OpenSSL's generator and hands them out raw or as hexadecimal text. The
 * fixed-size texts go through random_hex, and a failure in random_bytes travels up unchanged as
 * the error.
 */
#include "common/crypto/random.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>

#include "common/crypto/hex.h"

namespace lirn::crypto {

namespace {

std::string random_source_error() {
  // Takes the oldest queued error. The rest are dropped, so they cannot be mistaken for the cause
  // of a later OpenSSL failure on this thread.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "the secure random source failed";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

std::expected<std::string, std::string> random_hex(std::size_t count) {
  auto bytes = random_bytes(count);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return hex_lower(*bytes);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> random_bytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (count == 0) return bytes;
  // RAND_priv_bytes takes its count as an int, so a larger one would not survive the cast below.
  if (count > static_cast<std::size_t>(INT_MAX)) return std::unexpected("random request too large");
  // The private generator: these bytes become secrets.
  if (RAND_priv_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    return std::unexpected(random_source_error());
  }
  return bytes;
}

std::expected<std::string, std::string> random_secret_text() { return random_hex(32); }

std::expected<std::string, std::string> random_nonce() { return random_hex(32); }

std::expected<std::string, std::string> random_export_id() { return random_hex(8); }

}  // namespace lirn::crypto
