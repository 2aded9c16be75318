#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lirn::crypto {

// Two lower-case hexadecimal digits per byte, high nibble first. The result is
// exactly twice as long as the input; no bytes give the empty text.
std::string hex_lower(std::span<const std::uint8_t> bytes);
std::string hex_lower(std::string_view bytes);

}  // namespace lirn::crypto
