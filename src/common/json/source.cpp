/*
 * Words the list of accepted enum texts for error messages, choosing the phrasing by how many
 * names there are.
 */
#include "common/json/source.h"

namespace lirn::json {

std::string expected_one_of(std::span<const std::string_view> names) {
  std::string out;
  if (names.size() == 1) {
    out += '`';
    out += names[0];
    out += '`';
  } else if (names.size() == 2) {
    out += '`';
    out += names[0];
    out += "` or `";
    out += names[1];
    out += '`';
  } else {
    out += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Separators go before every name but the first.
      if (i) out += ", ";
      out += '`';
      out += names[i];
      out += '`';
    }
  }
  return out;
}

}  // namespace lirn::json
