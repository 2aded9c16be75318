#pragma once

#include <string>
#include <string_view>

namespace lirn {

// Encodes `text` as one URL path segment: ASCII letters, digits and "-._~"
// pass; every other byte of the UTF-8 form becomes "%XX" with upper-case hex
// (a space is %20, never "+"; "/" is %2F). Cannot fail.
std::string percent_encode_path_segment(std::string_view text);

}  // namespace lirn
