#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lirn::crypto {

// The URL-safe Base64 alphabet of RFC 4648 section 5.
inline constexpr std::string_view kBase64UrlAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// URL-safe Base64 without "=" fill: n bytes give ceil(4n/3) characters.
std::string base64url_encode(std::span<const std::uint8_t> bytes);

}  // namespace lirn::crypto
