#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lirn::crypto {

inline constexpr std::size_t kSha256Size = 32;
using Sha256Digest = std::array<std::uint8_t, kSha256Size>;

// SHA-256 of the bytes. Cannot fail.
Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);

// SHA-256 as 64 lower-case hexadecimal digits: the content hash of a
// document's UTF-8 text, and the name of a workspace's index file.
std::string sha256_hex(std::string_view bytes);

}  // namespace lirn::crypto
