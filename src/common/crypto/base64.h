#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lirn::crypto {

// Standard Base64 (RFC 4648 section 4: "+", "/" and "=" fill).
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Decodes strictly, so each byte string has exactly one text: the length is a
// multiple of four, "=" only as the last one or two characters, no other
// character (whitespace neither: a format that allows it strips it first),
// and the bits the fill leaves over are zero. Nothing when the text breaks
// any of these.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace lirn::crypto
