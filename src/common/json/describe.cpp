#include "common/json/describe.h"

#include <fmt/format.h>

#include "common/json/number_format.h"

namespace lirn::json {

namespace {

// Decodes one UTF-8 sequence at text[i] (input is valid UTF-8 here); returns
// the code point and advances i.
char32_t decode(std::string_view text, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  char32_t cp = c & (0x3F >> (len - 1));
  for (int k = 1; k < len && i + k < text.size(); ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  }
  i += static_cast<std::size_t>(len);
  return cp;
}

}  // namespace

// The text in quotation marks with the escapes a debug listing uses, so that
// control characters and quotes stay readable inside one-line messages.
std::string describe_string(std::string_view text) {
  std::string out = "string \"";
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t cp = decode(text, i);
    switch (cp) {
      case U'\0':
        out += "\\0";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'"':
        out += "\\\"";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      default:
        break;
    }
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

std::string describe_u64(std::uint64_t value) { return fmt::format("integer `{}`", value); }
std::string describe_i64(std::int64_t value) { return fmt::format("integer `{}`", value); }
std::string describe_f64(double value) {
  return fmt::format("floating point `{}`", format_f64(value, false));
}
std::string describe_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

}  // namespace lirn::json
