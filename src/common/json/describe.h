#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lirn::json {

// How error texts name a found value ("invalid type: <found>, expected ...").
std::string describe_string(std::string_view text);  // string "a\"b"
std::string describe_u64(std::uint64_t value);       // integer `5`
std::string describe_i64(std::int64_t value);        // integer `-5`
std::string describe_f64(double value);              // floating point `1.5`
std::string describe_bool(bool value);               // boolean `true`

}  // namespace lirn::json
