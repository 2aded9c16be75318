/*
 * Turns unsigned 128-bit integers and doubles into decimal text, keeping no state between calls.
 * The double path settles non-finite values, sign and zero first, then takes whole numbers below
 * 2^53 through integer digits. The rest go through std::to_chars in scientific form, whose digits
 * and exponent are taken apart and laid out again in plain or exponent notation.
 */
#include "common/json/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace lirn::json {

std::string format_u128(unsigned __int128 value) {
  char buf[40];
  char* end = buf + sizeof buf;
  char* p = end;
  // Digits come out lowest first, so the buffer fills from its end; the test sits at the bottom so
  // that 0 still yields one digit.
  do {
    *--p = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  return std::string(p, end);
}

std::string format_f64(double value, bool plus_in_exponent) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out;
  // signbit also catches -0.0, which a comparison with zero would miss.
  if (std::signbit(value)) {
    out.push_back('-');
    value = -value;
  }
  if (value == 0) {
    out += "0.0";
    return out;
  }
  // Whole numbers below 2^53 (times in milliseconds, sizes, counts) are their
  // integer digits: every such integer is exact, so its shortest round-trip
  // digits are its own, trailing zeros aside, which plain notation restores.
  if (value < 0x1p53 && value == std::floor(value)) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(value)).ptr;
    if (end - digits <= 16) {  // decimal exponent at most 15
      out.append(digits, end);
      out += ".0";
      return out;
    }
  }
  // Shortest round-trip digits in scientific form: d[.ddd]e[+-]XX.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
  const int count = static_cast<int>(digits.size());
  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      out += "0.";
      // 0.00012 arrives as 1.2e-04: digits 12 and exponent -4 give three zeros, then 0.00012.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else if (count <= exponent + 1) {
      out += digits;
      out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
      out += ".0";
    } else {
      // 12.34 has digits 1234 and exponent 1, so the point falls after two digits.
      out += std::string_view(digits).substr(0, static_cast<std::size_t>(exponent + 1));
      out.push_back('.');
      out += std::string_view(digits).substr(static_cast<std::size_t>(exponent + 1));
    }
    return out;
  }
  out.push_back(digits[0]);
  if (count > 1) {
    out.push_back('.');
    out += std::string_view(digits).substr(1);
  }
  out.push_back('e');
  if (exponent < 0) {
    out.push_back('-');
  } else if (plus_in_exponent) {
    out.push_back('+');
  }
  // Printing from the integer drops the zero padding of to_chars: 1.5e-07 becomes 1.5e-7.
  out += std::to_string(exponent < 0 ? -exponent : exponent);
  return out;
}

}  // namespace lirn::json
