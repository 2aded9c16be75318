#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace lirn::crypto {

// Every function here reads the operating system's secure random source
// through OpenSSL and is safe from any thread. The error is the random
// source's own text; callers decide what a failure means for them.

std::expected<std::vector<std::uint8_t>, std::string> random_bytes(std::size_t count);

// 32 random bytes as 64 lower-case hexadecimal digits: the form of
// `registrationSecret`, `proxySecret` and the registry's `tokenSecret`.
std::expected<std::string, std::string> random_secret_text();

// A health-probe nonce; the same form as a secret.
std::expected<std::string, std::string> random_nonce();

// 8 random bytes as 16 lower-case hexadecimal digits: one PDF export job.
std::expected<std::string, std::string> random_export_id();

}  // namespace lirn::crypto
