#include "common/json/writer.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/json/number_format.h"
#include "common/utf8.h"

namespace lirn::json {

namespace {
constexpr std::size_t kInitialCapacity = 128;
constexpr char kHex[] = "0123456789abcdef";
}  // namespace

Writer::Writer(Flavour flavour, std::size_t limit) : flavour_(flavour), limit_(limit) {
  out_.reserve(kInitialCapacity < limit ? kInitialCapacity : limit);
}

Writer Writer::compact() { return Writer(Flavour::compact, static_cast<std::size_t>(-1)); }
Writer Writer::pretty() { return Writer(Flavour::pretty, static_cast<std::size_t>(-1)); }
Writer Writer::response_body(std::size_t max_bytes) { return Writer(Flavour::compact, max_bytes); }

void Writer::fail(std::string message) {
  if (!error_) error_ = WriteError{std::move(message)};
}

void Writer::append(std::string_view bytes) {
  if (error_) return;
  if (bytes.size() > limit_ - out_.size()) {
    fail("failed to write whole buffer");
    return;
  }
  out_.append(bytes);
}

void Writer::append(char c) { append(std::string_view(&c, 1)); }

void Writer::newline_indent() {
  append('\n');
  for (std::size_t i = 0; i < frames_.size(); ++i) append("  ");
}

// Separators and indentation before a value: nothing after a key; a comma
// (and, pretty, a line break and indent) before an array element.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (frames_.empty() || !frames_.back().is_array) return;
  Frame& frame = frames_.back();
  if (frame.has_members) append(',');
  frame.has_members = true;
  if (flavour_ == Flavour::pretty) newline_indent();
}

void Writer::key(std::string_view name) {
  if (frames_.empty() || frames_.back().is_array) return;  // misuse: ignore
  Frame& frame = frames_.back();
  if (frame.has_members) append(',');
  frame.has_members = true;
  if (flavour_ == Flavour::pretty) newline_indent();
  write_escaped(name);
  append(flavour_ == Flavour::pretty ? std::string_view(": ") : std::string_view(":"));
  after_key_ = true;
}

void Writer::begin_object() {
  before_value();
  append('{');
  frames_.push_back(Frame{false, false});
}

void Writer::begin_array() {
  before_value();
  append('[');
  frames_.push_back(Frame{true, false});
}

void Writer::end_object() {
  if (frames_.empty()) return;
  bool had = frames_.back().has_members;
  frames_.pop_back();
  if (flavour_ == Flavour::pretty && had) newline_indent();
  append('}');
}

void Writer::end_array() {
  if (frames_.empty()) return;
  bool had = frames_.back().has_members;
  frames_.pop_back();
  if (flavour_ == Flavour::pretty && had) newline_indent();
  append(']');
}

// Bytes each input byte takes in a JSON string: quote, backslash and the
// controls are escaped.
constexpr std::array<std::uint8_t, 256> kEscapedSize = [] {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c) table[c] = c < 0x20 ? 6 : 1;
  for (int c : {0x22, 0x5C, 0x08, 0x09, 0x0A, 0x0C, 0x0D}) table[static_cast<std::size_t>(c)] = 2;
  return table;
}();

// Sizes the escaped text first and copies the plain runs in place: a note's
// whole text goes through here for every document the bridge serves.
void Writer::write_escaped(std::string_view text) {
  std::size_t size = 2;
  for (unsigned char c : text) size += kEscapedSize[c];
  if (error_) return;
  if (size > limit_ - out_.size()) {
    fail("failed to write whole buffer");
    return;
  }
  std::size_t at = out_.size();
  out_.resize(at + size);
  char* out = out_.data();
  out[at++] = '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (kEscapedSize[c] == 1) continue;
    std::memcpy(out + at, text.data() + run, i - run);
    at += i - run;
    run = i + 1;
    out[at++] = '\\';
    switch (c) {
      case '"':
        out[at++] = '"';
        break;
      case '\\':
        out[at++] = '\\';
        break;
      case 0x08:
        out[at++] = 'b';
        break;
      case 0x09:
        out[at++] = 't';
        break;
      case 0x0A:
        out[at++] = 'n';
        break;
      case 0x0C:
        out[at++] = 'f';
        break;
      case 0x0D:
        out[at++] = 'r';
        break;
      default:
        out[at++] = 'u';
        out[at++] = '0';
        out[at++] = '0';
        out[at++] = kHex[c >> 4];
        out[at++] = kHex[c & 0xF];
    }
  }
  std::memcpy(out + at, text.data() + run, text.size() - run);
  at += text.size() - run;
  out[at] = '"';
}

void Writer::string(std::string_view text) {
  before_value();
  write_escaped(text);
}

void Writer::boolean(bool value) {
  before_value();
  append(value ? std::string_view("true") : std::string_view("false"));
}

void Writer::null() {
  before_value();
  append("null");
}

void Writer::u64(std::uint64_t value) {
  before_value();
  append(std::to_string(value));
}

void Writer::u128(unsigned __int128 value) {
  before_value();
  append(format_u128(value));
}

void Writer::i64(std::int64_t value) {
  before_value();
  append(std::to_string(value));
}

void Writer::f64(double value) {
  before_value();
  if (value != value || value - value != 0) {  // NaN or infinite
    append("null");
    return;
  }
  append(format_f64(value));
}

void Writer::path(const std::filesystem::path& value) {
  const std::string& text = value.native();
  if (!is_valid_utf8(text)) {
    fail("path contains invalid UTF-8 characters");
    return;
  }
  string(text);
}

void Writer::raw_value(std::string_view json) {
  before_value();
  append(json);
}

std::expected<std::string, WriteError> Writer::finish() && {
  if (error_) return std::unexpected(std::move(*error_));
  return std::move(out_);
}

}  // namespace lirn::json
