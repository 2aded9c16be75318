#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lirn {

// Encodes `text` as one URL path segment: ASCII letters, digits and "-._~"
// pass; every other byte of the UTF-8 form becomes "%XX" with upper-case hex
// (a space is %20, never "+"; "/" is %2F). Cannot fail.
std::string percent_encode_path_segment(std::string_view text);

// Decodes every "%XX" (either case); none when a "%" is not followed by two
// hexadecimal digits. Other bytes, "+" included, stay as they are.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace lirn
