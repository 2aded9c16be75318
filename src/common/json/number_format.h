#pragma once

#include <cstdint>
#include <string>

namespace lirn::json {

// Plain decimal digits of an unsigned 128-bit integer (up to 39 digits).
std::string format_u128(unsigned __int128 value);

// A finite double in its shortest round-trip digits: plain notation for a
// decimal exponent E in [-5, 15] ("3.0", "12.34", "0.00001"), else
// "d.ddde+X" / "d.ddde-X". Negative zero gives "-0.0". With
// `plus_in_exponent` false the exponent of a positive E has no sign ("1e16"),
// which is how error texts describe a floating point value.
// Non-finite input gives "NaN" / "inf" / "-inf" (the writer emits null instead).
std::string format_f64(double value, bool plus_in_exponent = true);

}  // namespace lirn::json
