/*
 * Reads JSON text through one byte cursor, pos_, and turns failures into errors that carry a line
 * and column. Each read settles a colon left pending by next_key, skips blanks, then chooses its
 * path by the next byte. A begin call raises the depth and pushes a "no element yet" flag,
 * next_key or next_element steps between members, and the matching end call undoes both.
 * parse_any_value drives those same steps to build a Value tree, while skip_value checks a value
 * and keeps nothing.
 */
#include "common/json/text_source.h"

#include <fmt/format.h>
#include <locale.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "common/hex_digit.h"
#include "common/json/describe.h"
#include "common/json/writer.h"
#include "common/utf8.h"

namespace lirn::json {

// A parsed literal. kind tells which one of u, i and f holds the result; the other two keep their
// zero defaults, so test kind before reading a field.
struct TextSource::Number {
  enum class Kind { u64, i64, f64 } kind = Kind::u64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  std::string describe() const {
    switch (kind) {
      case Kind::u64:
        return describe_u64(u);
      case Kind::i64:
        return describe_i64(i);
      case Kind::f64:
        return describe_f64(f);
    }
    return {};
  }
  Value to_value() const {
    switch (kind) {
      case Kind::u64:
        return Value(u);
      case Kind::i64:
        return Value(i);
      case Kind::f64:
        return Value(f);
    }
    return Value();
  }
};

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Number literals are converted in the C locale whatever the process locale
// (a GUI toolkit may have switched LC_NUMERIC).
double c_locale_strtod(const std::string& literal, bool& overflow) {
  // Created once, on the first call, and kept for the life of the process, so later conversions
  // pay nothing for it.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  errno = 0;
  double v = strtod_l(literal.c_str(), nullptr, c_locale);
  // Only an infinite result counts as overflow: 1e400 sets the flag, while 1e-400 is too small for
  // a double, comes back as zero or nearly so, and is accepted.
  overflow = std::isinf(v);
  return v;
}

}  // namespace

TextSource::TextSource(std::string_view text) : text_(text) {}

// The cast to unsigned char keeps bytes from 0x80 up positive, so -1 can only mean the end of the
// text.
int TextSource::peek() const {
  return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
}

int TextSource::peek_blank() {
  while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
  return peek();
}

namespace {
void position_of(std::string_view text, std::size_t index, std::size_t& line, std::size_t& column) {
  line = 1;
  column = 0;
  for (std::size_t i = 0; i < index && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
}
}  // namespace

// Use this once the offending byte has been consumed: the bytes before pos_ are counted, so the
// column lands on the last one read.
Error TextSource::error_here(std::string message) const {
  std::size_t line, column;
  position_of(text_, pos_, line, column);
  return Error::syntax(std::move(message), line, column);
}

// Use this while the offending byte is still unread. It counts one byte more than error_here, held
// to the text size so that an error at the end points at the last byte.
Error TextSource::error_peek(std::string message) const {
  std::size_t line, column;
  position_of(text_, pos_ + 1 < text_.size() ? pos_ + 1 : text_.size(), line, column);
  return Error::syntax(std::move(message), line, column);
}

Error TextSource::eof_here(std::string message) const {
  Error e = error_here(std::move(message));
  // The position and message are built as for a syntax error; only the kind changes, so callers
  // can tell a truncated text from a malformed one.
  e.kind = ErrorKind::eof;
  return e;
}

Error TextSource::eof_peek(std::string message) const {
  Error e = error_peek(std::move(message));
  e.kind = ErrorKind::eof;
  return e;
}

Error TextSource::data_error(std::string message) const {
  Error e = error_here(std::move(message));
  e.kind = ErrorKind::data;
  return e;
}

// next_key only sets the flag; the colon itself is consumed here, at the start of whichever read
// comes next. A value-reading entry point that left this call out would meet the ':' where it
// expects a value.
Status TextSource::colon_if_pending() {
  if (!colon_pending_) return {};
  // Cleared before the check, so a missing colon is reported once and not again by a later call.
  colon_pending_ = false;
  int c = peek_blank();
  if (c == ':') {
    ++pos_;
    return {};
  }
  if (c < 0) return std::unexpected(eof_peek("EOF while parsing an object"));
  return std::unexpected(error_peek("expected `:`"));
}

Status TextSource::enter() {
  // The test comes before the increment, so depth_ can reach 128 and the 129th level fails.
  // Callers run this before stepping over the bracket, which makes error_peek point at the bracket
  // itself.
  if (depth_ >= kMaxDepth) return std::unexpected(error_peek("recursion limit exceeded"));
  ++depth_;
  return {};
}

void TextSource::leave() {
  if (depth_ > 0) --depth_;
}

// The caller has matched and consumed the first letter and passes the remainder, such as "ull" for
// null. What follows the word is not examined: in "nullx" the x is left for the next call to
// reject.
Status TextSource::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) return std::unexpected(eof_here("EOF while parsing a value"));
    // The byte is consumed before the comparison so that error_here reports the column of the
    // mismatch.
    char c = text_[pos_++];
    if (c != expected) return std::unexpected(error_here("expected ident"));
  }
  return {};
}

// After the opening quote; leaves the cursor after the closing quote.
Result<std::string> TextSource::parse_string_body() {
  std::string out;
  // Start of the stretch of plain bytes not yet copied. Such bytes are appended in one block when
  // an escape or the closing quote is reached, not one at a time.
  std::size_t run = pos_;
  for (;;) {
    if (pos_ >= text_.size()) return std::unexpected(eof_here("EOF while parsing a string"));
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      out.append(text_.substr(run, pos_ - run));
      ++pos_;
      // Checked once over the decoded result, so raw bytes and decoded escapes go through the same
      // test. The error position is therefore just after the closing quote, not at the bad byte.
      if (!is_valid_utf8(out)) return std::unexpected(error_here("invalid unicode code point"));
      return out;
    }
    // Raw control bytes, newline and tab included, must be written as escapes. The byte is
    // consumed first so the error column falls on it.
    if (c < 0x20) {
      ++pos_;
      return std::unexpected(
          error_here("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (c != '\\') {
      ++pos_;
      continue;
    }
    // Flush the plain bytes before the backslash; the escape's own output must come after them.
    out.append(text_.substr(run, pos_ - run));
    ++pos_;
    if (pos_ >= text_.size()) return std::unexpected(eof_here("EOF while parsing a string"));
    char e = text_[pos_++];
    switch (e) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        auto hex4 = [this]() -> Result<char32_t> {
          // pos_ does not exceed the size here, so the subtraction cannot wrap. With fewer than
          // four bytes left, the cursor jumps to the end so the error is placed where the text
          // stops.
          if (text_.size() - pos_ < 4) {
            pos_ = text_.size();
            return std::unexpected(eof_here("EOF while parsing a string"));
          }
          char32_t n = 0;
          for (int k = 0; k < 4; ++k) {
            int v = hex_digit_value(text_[pos_++]);
            if (v < 0) return std::unexpected(error_here("invalid escape"));
            // Each digit shifts the earlier ones up by four bits: "00e9" gives 0, 0, 0xe, then
            // 0xe9.
            n = (n << 4) | static_cast<char32_t>(v);
          }
          return n;
        };
        auto n = hex4();
        if (!n) return std::unexpected(std::move(n.error()));
        char32_t cp = *n;
        // A value from the low surrogate range has no meaning unless a high one came before it.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          return std::unexpected(error_here("lone leading surrogate in hex escape"));
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          for (char want : {'\\', 'u'}) {
            if (pos_ >= text_.size())
              return std::unexpected(eof_here("EOF while parsing a string"));
            if (text_[pos_] != want) {
              ++pos_;
              return std::unexpected(error_here("unexpected end of hex escape"));
            }
            ++pos_;
          }
          auto n2 = hex4();
          if (!n2) return std::unexpected(std::move(n2.error()));
          if (*n2 < 0xDC00 || *n2 > 0xDFFF) {
            return std::unexpected(error_here("lone leading surrogate in hex escape"));
          }
          cp = (((cp - 0xD800) << 10) | (*n2 - 0xDC00)) + 0x10000;
        }
        append_utf8(out, cp);
        break;
      }
      default:
        return std::unexpected(error_here("invalid escape"));
    }
    // The next plain stretch begins after the escape, so the escape's source bytes are not copied
    // as well.
    run = pos_;
  }
}

Status TextSource::skip_string_body() {
  // Decodes the string in full and drops it, so a skipped string fails on the same bad escapes and
  // bytes as one that is read.
  auto s = parse_string_body();
  if (!s) return std::unexpected(std::move(s.error()));
  return {};
}

// At the first digit (after a consumed minus sign when !positive).
Result<TextSource::Number> TextSource::parse_number(bool positive) {
  // For a negative number the literal starts one byte back, at the minus sign, so that the
  // conversion to double sees the sign.
  const std::size_t start = positive ? pos_ : pos_ - 1;
  if (pos_ >= text_.size()) return std::unexpected(eof_here("EOF while parsing a value"));
  char first = text_[pos_++];
  std::uint64_t significand = 0;
  bool overflowed = false;
  if (first == '0') {
    // A zero may not be followed by another digit: "0" and "0.5" pass, "01" does not.
    if (is_digit(peek())) return std::unexpected(error_peek("invalid number"));
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    while (is_digit(peek())) {
      std::uint64_t digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Tests for overflow before multiplying. With 1844674407370955161 so far, a 5 still fits and
      // gives the largest 64-bit value, while a 6 lowers the limit to 1844674407370955160 and
      // trips the flag. Later digits are still consumed, but no longer added.
      if (!overflowed && significand > (~std::uint64_t{0} - digit) / 10) overflowed = true;
      if (!overflowed) significand = significand * 10 + digit;
      ++pos_;
    }
  } else {
    return std::unexpected(error_here("invalid number"));
  }
  // An integer too large for 64 bits is not an error; it is converted as a double from its text.
  bool is_float = overflowed;
  if (peek() == '.') {
    is_float = true;
    ++pos_;
    if (!is_digit(peek())) {
      // A text that ends after the point is reported as truncated, any other byte as an invalid
      // number.
      if (peek() < 0) return std::unexpected(eof_peek("EOF while parsing a value"));
      return std::unexpected(error_peek("invalid number"));
    }
    while (is_digit(peek())) ++pos_;
  }
  if (peek() == 'e' || peek() == 'E') {
    is_float = true;
    ++pos_;
    if (peek() == '+' || peek() == '-') ++pos_;
    // At least one digit must follow the exponent mark and its optional sign, so "1e" and "1e+"
    // end here as truncated.
    if (pos_ >= text_.size()) return std::unexpected(eof_here("EOF while parsing a value"));
    char d = text_[pos_++];
    if (!is_digit(d)) return std::unexpected(error_here("invalid number"));
    while (is_digit(peek())) ++pos_;
  }
  Number n;
  if (!is_float) {
    if (positive) {
      n.kind = Number::Kind::u64;
      n.u = significand;
      return n;
    }
    // An integer zero cannot carry a sign, so "-0" becomes the double -0.0. The integer reads
    // therefore treat it as a floating-point number and report a type error.
    if (significand == 0) {
      n.kind = Number::Kind::f64;
      n.f = -0.0;
      return n;
    }
    // Negative integers fit down to a magnitude of 2^63. That last one has no positive int64_t
    // counterpart to negate, so INT64_MIN is assigned directly; anything larger falls through to
    // the double conversion.
    if (significand <= (std::uint64_t{1} << 63)) {
      n.kind = Number::Kind::i64;
      n.i = significand == (std::uint64_t{1} << 63) ? INT64_MIN
                                                    : -static_cast<std::int64_t>(significand);
      return n;
    }
  }
  bool overflow = false;
  n.kind = Number::Kind::f64;
  // The literal is copied because strtod_l needs a terminated string, and the view's text simply
  // continues after the number.
  n.f = c_locale_strtod(std::string(text_.substr(start, pos_ - start)), overflow);
  if (overflow) return std::unexpected(error_here("number out of range"));
  return n;
}

Status TextSource::finish() {
  if (peek_blank() >= 0) return std::unexpected(error_peek("trailing characters"));
  return {};
}

// Builds the message for a well-formed value of the wrong type. Scalars are parsed in full, both
// to describe them and to place the error after them; if one is malformed, its own syntax error is
// returned instead. Arrays and objects are named but left unread. The readers test for the end of
// the text before calling, because here it would give only "expected value".
Error TextSource::invalid_type(std::string_view expected) {
  std::string found;
  int c = peek_blank();
  switch (c) {
    case 'n':
      ++pos_;
      if (auto st = parse_ident("ull"); !st) return st.error();
      found = "null";
      break;
    case 't':
      ++pos_;
      if (auto st = parse_ident("rue"); !st) return st.error();
      found = describe_bool(true);
      break;
    case 'f':
      ++pos_;
      if (auto st = parse_ident("alse"); !st) return st.error();
      found = describe_bool(false);
      break;
    case '-': {
      ++pos_;
      auto n = parse_number(false);
      if (!n) return n.error();
      found = n->describe();
      break;
    }
    case '"': {
      ++pos_;
      auto s = parse_string_body();
      if (!s) return s.error();
      found = describe_string(*s);
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default:
      if (is_digit(c)) {
        auto n = parse_number(true);
        if (!n) return n.error();
        found = n->describe();
        break;
      }
      return error_peek("expected value");
  }
  return data_error(fmt::format("invalid type: {}, expected {}", found, expected));
}

Result<std::string> TextSource::read_string() {
  if (auto st = colon_if_pending(); !st) return std::unexpected(std::move(st.error()));
  int c = peek_blank();
  if (c < 0) return std::unexpected(eof_peek("EOF while parsing a value"));
  // A non-string is handed to invalid_type with the cursor still on its first byte, which that
  // method needs to identify the value.
  if (c != '"') return std::unexpected(invalid_type("a string"));
  ++pos_;
  return parse_string_body();
}

Result<bool> TextSource::read_bool() {
  if (auto st = colon_if_pending(); !st) return std::unexpected(std::move(st.error()));
  int c = peek_blank();
  if (c < 0) return std::unexpected(eof_peek("EOF while parsing a value"));
  if (c == 't' || c == 'f') {
    ++pos_;
    if (auto st = parse_ident(c == 't' ? "rue" : "alse"); !st)
      return std::unexpected(std::move(st.error()));
    return c == 't';
  }
  return std::unexpected(invalid_type("a boolean"));
}

// The message separates two cases. With max 255, both 300 and -1 are an "invalid value", whereas
// 1.5, and even 3.0, is an "invalid type", since a literal with a point or exponent is parsed as a
// double.
Result<std::uint64_t> TextSource::read_unsigned(std::uint64_t max, std::string_view type_name) {
  if (auto st = colon_if_pending(); !st) return std::unexpected(std::move(st.error()));
  int c = peek_blank();
  if (c < 0) return std::unexpected(eof_peek("EOF while parsing a value"));
  Result<Number> n;
  if (c == '-') {
    ++pos_;
    n = parse_number(false);
  } else if (is_digit(c)) {
    n = parse_number(true);
  } else {
    return std::unexpected(invalid_type(type_name));
  }
  if (!n) return std::unexpected(std::move(n.error()));
  switch (n->kind) {
    case Number::Kind::u64:
      if (n->u > max) {
        return std::unexpected(
            data_error(fmt::format("invalid value: {}, expected {}", n->describe(), type_name)));
      }
      return n->u;
    // parse_number yields this kind only for numbers below zero, so no comparison with max is
    // needed.
    case Number::Kind::i64:
      return std::unexpected(
          data_error(fmt::format("invalid value: {}, expected {}", n->describe(), type_name)));
    case Number::Kind::f64:
      break;
  }
  return std::unexpected(
      data_error(fmt::format("invalid type: {}, expected {}", n->describe(), type_name)));
}

Result<std::int64_t> TextSource::read_signed(std::int64_t min, std::int64_t max,
                                             std::string_view type_name) {
  if (auto st = colon_if_pending(); !st) return std::unexpected(std::move(st.error()));
  int c = peek_blank();
  if (c < 0) return std::unexpected(eof_peek("EOF while parsing a value"));
  Result<Number> n;
  if (c == '-') {
    ++pos_;
    n = parse_number(false);
  } else if (is_digit(c)) {
    n = parse_number(true);
  } else {
    return std::unexpected(invalid_type(type_name));
  }
  if (!n) return std::unexpected(std::move(n.error()));
  auto out_of_range = [&] {
    return std::unexpected(
        data_error(fmt::format("invalid value: {}, expected {}", n->describe(), type_name)));
  };
  switch (n->kind) {
    case Number::Kind::u64:
      // Compared as unsigned, because u may exceed what int64_t can hold; the cast on the next
      // line is reached only by values that fit. max must not be negative, or its cast would turn
      // into a huge limit.
      if (n->u > static_cast<std::uint64_t>(max)) return out_of_range();
      return static_cast<std::int64_t>(n->u);
    case Number::Kind::i64:
      if (n->i < min || n->i > max) return out_of_range();
      return n->i;
    case Number::Kind::f64:
      break;
  }
  return std::unexpected(
      data_error(fmt::format("invalid type: {}, expected {}", n->describe(), type_name)));
}

// Accumulates its own digits, because parse_number turns integers beyond 64 bits into doubles and
// would lose precision. Only digits are taken: a point or exponent after them stays unread for the
// next call to meet.
Result<unsigned __int128> TextSource::read_u128() {
  if (auto st = colon_if_pending(); !st) return std::unexpected(std::move(st.error()));
  int c = peek_blank();
  if (c == '-') return std::unexpected(error_peek("number out of range"));
  if (c < 0) return std::unexpected(eof_peek("EOF while parsing a value"));
  // Consumed before it is known to be a digit, so that error_here below points at it.
  ++pos_;
  unsigned __int128 value = 0;
  if (c == '0') {
    if (is_digit(peek())) return std::unexpected(error_peek("invalid number"));
    return value;
  }
  if (!(c >= '1' && c <= '9')) return std::unexpected(error_here("invalid number"));
  value = static_cast<unsigned __int128>(c - '0');
  bool overflow = false;
  const unsigned __int128 max = ~static_cast<unsigned __int128>(0);
  while (is_digit(peek())) {
    unsigned digit = static_cast<unsigned>(text_[pos_] - '0');
    // The same pre-multiplication test as in parse_number, here against the largest 128-bit value.
    // The loop runs on after an overflow, so the error is placed at the end of the digits.
    if (!overflow && value > (max - digit) / 10) overflow = true;
    if (!overflow) value = value * 10 + digit;
    ++pos_;
  }
  if (overflow) return std::unexpected(error_here("number out of range"));
  return value;
}

Result<double> TextSource::read_f64() {
  if (auto st = colon_if_pending(); !st) return std::unexpected(std::move(st.error()));
  int c = peek_blank();
  if (c < 0) return std::unexpected(eof_peek("EOF while parsing a value"));
  Result<Number> n;
  if (c == '-') {
    ++pos_;
    n = parse_number(false);
  } else if (is_digit(c)) {
    n = parse_number(true);
  } else {
    return std::unexpected(invalid_type("f64"));
  }
  if (!n) return std::unexpected(std::move(n.error()));
  switch (n->kind) {
    case Number::Kind::u64:
      // Integer literals are accepted too; above 2^53 the nearest double may differ from the
      // literal.
      return static_cast<double>(n->u);
    case Number::Kind::i64:
      return static_cast<double>(n->i);
    case Number::Kind::f64:
      return n->f;
  }
  return 0.0;
}

Result<bool> TextSource::read_null_if_present() {
  if (auto st = colon_if_pending(); !st) return std::unexpected(std::move(st.error()));
  // False leaves the value unread for the caller's next read. The colon is already consumed and
  // its flag cleared, so that read does not look for it again.
  if (peek_blank() != 'n') return false;
  ++pos_;
  if (auto st = parse_ident("ull"); !st) return std::unexpected(std::move(st.error()));
  return true;
}

// Returns the position of the name within names. Accepts either a plain string or an object whose
// single member has the value null, and counts the object form as one nesting level.
Result<std::size_t> TextSource::read_variant(std::span<const std::string_view> names) {
  if (auto st = colon_if_pending(); !st) return std::unexpected(std::move(st.error()));
  auto match = [&](const std::string& text) -> Result<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == text) return i;
    }
    return std::unexpected(
        data_error(fmt::format("unknown variant `{}`, expected {}", text, expected_one_of(names))));
  };
  int c = peek_blank();
  if (c == '"') {
    ++pos_;
    auto text = parse_string_body();
    if (!text) return std::unexpected(std::move(text.error()));
    return match(*text);
  }
  if (c < 0) return std::unexpected(eof_peek("EOF while parsing a value"));
  if (c != '{') return std::unexpected(error_peek("expected value"));
  // The one-member object form {"name": null}.
  if (auto st = enter(); !st) return std::unexpected(std::move(st.error()));
  ++pos_;
  c = peek_blank();
  if (c < 0) return std::unexpected(eof_peek("EOF while parsing a value"));
  if (c != '"') return std::unexpected(invalid_type("variant identifier"));
  ++pos_;
  auto text = parse_string_body();
  if (!text) return std::unexpected(std::move(text.error()));
  auto index = match(*text);
  if (!index) return index;
  // The key was read without next_key, so the flag is set by hand to reuse the colon check and its
  // errors.
  colon_pending_ = true;
  if (auto st = colon_if_pending(); !st) return std::unexpected(std::move(st.error()));
  c = peek_blank();
  if (c < 0) return std::unexpected(eof_peek("EOF while parsing a value"));
  if (c != 'n') return std::unexpected(invalid_type("unit"));
  ++pos_;
  if (auto st = parse_ident("ull"); !st) return std::unexpected(std::move(st.error()));
  // Balances the enter above. No flag was pushed on first_ for this object, so there is none to
  // pop.
  leave();
  c = peek_blank();
  if (c == '}') {
    ++pos_;
    return index;
  }
  if (c < 0) return std::unexpected(eof_here("EOF while parsing an object"));
  return std::unexpected(error_here("expected value"));
}

// Scans one value without storing it; iterative, so deep nesting inside a
// skipped value costs no stack.
Status TextSource::skip_value() {
  if (auto st = colon_if_pending(); !st) return st;
  std::string stack;  // open containers, innermost last
  // Each pass scans one scalar or opens one container, then moves to the start of the next value.
  // For {"a":[1,2]} the stack grows to "{" and then "{[", 1 and 2 are scanned, and both closers
  // are popped after the 2, which ends the scan.
  for (;;) {
    int c = peek_blank();
    bool opened = false;
    switch (c) {
      case -1:
        return std::unexpected(eof_peek("EOF while parsing a value"));
      case 'n':
        ++pos_;
        if (auto st = parse_ident("ull"); !st) return st;
        break;
      case 't':
        ++pos_;
        if (auto st = parse_ident("rue"); !st) return st;
        break;
      case 'f':
        ++pos_;
        if (auto st = parse_ident("alse"); !st) return st;
        break;
      case '-': {
        ++pos_;
        auto n = parse_number(false);
        if (!n) return std::unexpected(std::move(n.error()));
        break;
      }
      case '"':
        ++pos_;
        if (auto st = skip_string_body(); !st) return st;
        break;
      case '[':
      case '{':
        // Skipped values obey the same depth limit as read ones.
        if (depth_ + stack.size() >= kMaxDepth) {
          return std::unexpected(error_peek("recursion limit exceeded"));
        }
        stack.push_back(static_cast<char>(c));
        ++pos_;
        opened = true;
        break;
      default:
        if (is_digit(c)) {
          auto n = parse_number(true);
          if (!n) return std::unexpected(std::move(n.error()));
          break;
        }
        return std::unexpected(error_peek("expected value"));
    }
    // After a value (or an opening bracket): close what ends here, then find
    // where the next value starts.
    bool accept_comma = !opened;
    if (stack.empty()) return {};
    char frame = stack.back();
    for (;;) {
      int d = peek_blank();
      if (d == ',' && accept_comma) {
        ++pos_;
        int e = peek_blank();
        // A closer right after a comma is rejected here; otherwise the next pass would take it for
        // the start of a value and give a less exact message.
        if ((e == ']' && frame == '[') || (e == '}' && frame == '{')) {
          return std::unexpected(error_peek("trailing comma"));
        }
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        ++pos_;
        stack.pop_back();
        if (stack.empty()) return {};
        frame = stack.back();
        // The container just closed is itself a finished value of its parent, so a comma may
        // follow it, and so may the parent's own closer.
        accept_comma = true;
        continue;
      }
      if (d < 0) {
        return std::unexpected(
            eof_peek(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object"));
      }
      // A value has just ended, so anything but a comma or the matching closer is an error. Just
      // after an opening bracket the byte is instead taken as the start of the first member.
      if (accept_comma) {
        return std::unexpected(
            error_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
      }
      break;
    }
    // Inside an object the next value sits behind a key and a colon, so both are consumed before
    // the next pass. Keys are not remembered, so duplicates in a skipped object go unnoticed.
    if (frame == '{') {
      int d = peek_blank();
      if (d < 0) return std::unexpected(eof_peek("EOF while parsing an object"));
      if (d != '"') return std::unexpected(error_peek("key must be a string"));
      ++pos_;
      if (auto st = skip_string_body(); !st) return st;
      d = peek_blank();
      if (d < 0) return std::unexpected(eof_peek("EOF while parsing an object"));
      if (d != ':') return std::unexpected(error_peek("expected `:`"));
      ++pos_;
    }
  }
}

// Accepts an object or an array and tells the caller which, since that decides between next_key
// with end_object and next_element with end_array.
Result<Form> TextSource::begin_record(std::string_view expecting) {
  if (auto st = colon_if_pending(); !st) return std::unexpected(std::move(st.error()));
  int c = peek_blank();
  if (c < 0) return std::unexpected(eof_peek("EOF while parsing a value"));
  if (c != '[' && c != '{') return std::unexpected(invalid_type(expecting));
  if (auto st = enter(); !st) return std::unexpected(std::move(st.error()));
  ++pos_;
  // Pushed only after enter has succeeded. The matching end call pops it and lowers the depth, so
  // the two must be paired.
  first_.push_back(true);
  return c == '[' ? Form::array : Form::object;
}

Status TextSource::begin_list() {
  if (auto st = colon_if_pending(); !st) return st;
  int c = peek_blank();
  if (c < 0) return std::unexpected(eof_peek("EOF while parsing a value"));
  if (c != '[') return std::unexpected(invalid_type("a sequence"));
  if (auto st = enter(); !st) return st;
  ++pos_;
  first_.push_back(true);
  return {};
}

// An empty optional means the closing brace is next; it is left there for end_object to consume.
// Otherwise the key is returned, and its value must be read or skipped before the next call.
Result<std::optional<std::string>> TextSource::next_key() {
  int c = peek_blank();
  if (c == '}') return std::optional<std::string>{};
  if (c < 0) return std::unexpected(eof_peek("EOF while parsing an object"));
  bool first = !first_.empty() && first_.back();
  // A comma is accepted only between members. In {"a":1,} the second call steps over it, meets the
  // brace and reports a trailing comma.
  if (c == ',' && !first) {
    ++pos_;
    c = peek_blank();
  } else if (first) {
    first_.back() = false;
  } else {
    return std::unexpected(error_peek("expected `,` or `}`"));
  }
  if (c == '"') {
    ++pos_;
    auto key = parse_string_body();
    if (!key) return std::unexpected(std::move(key.error()));
    colon_pending_ = true;
    return std::optional<std::string>(std::move(*key));
  }
  if (c == '}') return std::unexpected(error_peek("trailing comma"));
  if (c < 0) return std::unexpected(eof_peek("EOF while parsing a value"));
  return std::unexpected(error_peek("key must be a string"));
}

Status TextSource::end_object() {
  int c = peek_blank();
  if (c == '}') {
    ++pos_;
    leave();
    if (!first_.empty()) first_.pop_back();
    return {};
  }
  if (c == ',') return std::unexpected(error_peek("trailing comma"));
  if (c < 0) return std::unexpected(eof_peek("EOF while parsing an object"));
  return std::unexpected(error_peek("trailing characters"));
}

// True leaves the cursor on the element's first byte, and the caller must then read or skip it.
// False leaves the closing bracket for end_array.
Result<bool> TextSource::next_element() {
  int c = peek_blank();
  if (c == ']') return false;
  if (c < 0) return std::unexpected(eof_peek("EOF while parsing a list"));
  bool first = !first_.empty() && first_.back();
  if (c == ',' && !first) {
    ++pos_;
    c = peek_blank();
  } else if (first) {
    first_.back() = false;
  } else {
    return std::unexpected(error_peek("expected `,` or `]`"));
  }
  if (c == ']') return std::unexpected(error_peek("trailing comma"));
  if (c < 0) return std::unexpected(eof_peek("EOF while parsing a value"));
  return true;
}

Status TextSource::end_array() {
  int c = peek_blank();
  if (c == ']') {
    ++pos_;
    leave();
    if (!first_.empty()) first_.pop_back();
    return {};
  }
  if (c == ',') {
    // A comma here means the caller stopped before the array did. Looking past it separates [1,]
    // from an array that holds more elements than were asked for.
    ++pos_;
    if (peek_blank() == ']') return std::unexpected(error_peek("trailing comma"));
    return std::unexpected(error_peek("trailing characters"));
  }
  if (c < 0) return std::unexpected(eof_peek("EOF while parsing a list"));
  return std::unexpected(error_peek("trailing characters"));
}

// Recurses once per nesting level, and enter bounds that recursion through kMaxDepth. It does not
// check for a pending colon, so callers must settle that first.
Result<Value> TextSource::parse_any_value() {
  int c = peek_blank();
  switch (c) {
    case -1:
      return std::unexpected(eof_peek("EOF while parsing a value"));
    case 'n':
      ++pos_;
      if (auto st = parse_ident("ull"); !st) return std::unexpected(st.error());
      return Value();
    case 't':
      ++pos_;
      if (auto st = parse_ident("rue"); !st) return std::unexpected(st.error());
      return Value(true);
    case 'f':
      ++pos_;
      if (auto st = parse_ident("alse"); !st) return std::unexpected(st.error());
      return Value(false);
    case '-': {
      ++pos_;
      auto n = parse_number(false);
      if (!n) return std::unexpected(std::move(n.error()));
      return n->to_value();
    }
    case '"': {
      ++pos_;
      auto s = parse_string_body();
      if (!s) return std::unexpected(std::move(s.error()));
      return Value(std::move(*s));
    }
    case '[': {
      if (auto st = enter(); !st) return std::unexpected(std::move(st.error()));
      ++pos_;
      first_.push_back(true);
      Value::Array items;
      for (;;) {
        auto more = next_element();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        auto item = parse_any_value();
        if (!item) return item;
        items.push_back(std::move(*item));
      }
      if (auto st = end_array(); !st) return std::unexpected(std::move(st.error()));
      return Value(std::move(items));
    }
    case '{': {
      if (auto st = enter(); !st) return std::unexpected(std::move(st.error()));
      ++pos_;
      first_.push_back(true);
      Value::Object members;
      for (;;) {
        auto key = next_key();
        if (!key) return std::unexpected(std::move(key.error()));
        if (!*key) break;
        // Checked before the value is read, so the error is placed just after the repeated key.
        if (members.contains(**key)) {
          return std::unexpected(data_error(fmt::format("duplicate field `{}`", **key)));
        }
        if (auto st = colon_if_pending(); !st) return std::unexpected(std::move(st.error()));
        auto item = parse_any_value();
        if (!item) return item;
        members.emplace(std::move(**key), std::move(*item));
      }
      if (auto st = end_object(); !st) return std::unexpected(std::move(st.error()));
      return Value(std::move(members));
    }
    default:
      if (is_digit(c)) {
        auto n = parse_number(true);
        if (!n) return std::unexpected(std::move(n.error()));
        return n->to_value();
      }
      return std::unexpected(error_peek("expected value"));
  }
}

Result<Value> TextSource::read_any() {
  if (auto st = colon_if_pending(); !st) return std::unexpected(std::move(st.error()));
  return parse_any_value();
}

// The text must hold exactly one value: "1 2" parses the 1, and finish then fails on the 2.
Result<Value> parse_value(std::string_view text) {
  TextSource s(text);
  auto v = s.read_any();
  if (!v) return v;
  if (auto st = s.finish(); !st) return std::unexpected(std::move(st.error()));
  return v;
}

}  // namespace lirn::json
