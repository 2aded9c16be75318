#pragma once
// Minisign public keys and signatures, verified with Ed25519 on OpenSSL.
//
// Key file:        "untrusted comment: ..." line, then Base64 of
//                  "Ed" | key id (8) | public key (32).
// Signature file:  "untrusted comment: ..." line; Base64 of
//                  algorithm (2) | key id (8) | signature (64);
//                  "trusted comment: ..." line; Base64 of the global
//                  signature (64) over signature | trusted comment text.
// Algorithm "ED" signs the BLAKE2b-512 hash of the file, "Ed" (legacy) the
// file itself.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lirn::framework::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED"; false for legacy "Ed"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Why an update is refused; the texts are what the user is told.
struct VerifyError {
  enum class Kind { malformed_key, malformed_signature, wrong_key, bad_signature, unreadable };
  Kind kind;
  std::string text;
};

// Standard Base64 with padding, strictly as common/crypto/base64.h reads it;
// surrounding ASCII whitespace aside.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);
std::string base64_encode(std::span<const std::uint8_t> bytes);

// `text`: the key file (comment line and key line) or the key line alone.
std::expected<MinisignPublicKey, VerifyError> parse_minisign_public_key(std::string_view text);
// The configuration's form: Base64 of the whole key file.
std::expected<MinisignPublicKey, VerifyError> decode_configured_public_key(
    std::string_view base64_text);

// `text`: the signature file's four lines.
std::expected<MinisignSignature, VerifyError> parse_minisign_signature(std::string_view text);

// Verifies the file at `path` (read in chunks for "ED"; legacy "Ed" reads
// it whole, so only files up to `max_legacy_bytes` are accepted that way).
std::expected<void, VerifyError> verify_minisign_file(const MinisignPublicKey& key,
                                                      const MinisignSignature& sig,
                                                      const std::filesystem::path& path,
                                                      std::uint64_t max_legacy_bytes = 512ull
                                                                                       << 20);
std::expected<void, VerifyError> verify_minisign(const MinisignPublicKey& key,
                                                 const MinisignSignature& sig,
                                                 std::span<const std::uint8_t> message);

}  // namespace lirn::framework::updater
