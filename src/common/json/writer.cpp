#include "common/json/writer.h"

#include "common/utf8.h"

#include <utility>

#include "common/json/number_format.h"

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

void Writer::write_escaped(std::string_view text) {
  append('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    const char* esc = nullptr;
    char unicode[6];
    switch (c) {
      case '"': esc = "\\\""; break;
      case '\\': esc = "\\\\"; break;
      case 0x08: esc = "\\b"; break;
      case 0x09: esc = "\\t"; break;
      case 0x0A: esc = "\\n"; break;
      case 0x0C: esc = "\\f"; break;
      case 0x0D: esc = "\\r"; break;
      default:
        if (c < 0x20) {
          unicode[0] = '\\';
          unicode[1] = 'u';
          unicode[2] = '0';
          unicode[3] = '0';
          unicode[4] = kHex[c >> 4];
          unicode[5] = kHex[c & 0xF];
        } else {
          continue;
        }
    }
    append(text.substr(run, i - run));
    if (esc) {
      append(esc);
    } else {
      append(std::string_view(unicode, 6));
    }
    run = i + 1;
  }
  append(text.substr(run));
  append('"');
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
