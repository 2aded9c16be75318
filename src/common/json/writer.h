#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/error.h"

namespace lirn::json {

// A streaming JSON writer (no document tree). Three flavours:
//  - compact: no whitespace at all; in-memory, cannot fail.
//  - pretty: one member / element per line, two spaces per level, ": " after
//    keys, "{}" / "[]" when empty, no trailing newline; cannot fail.
//  - response body: the compact bytes into a buffer with a maximum size
//    (starts at 128 bytes); going past it fails with
//    "failed to write whole buffer".
//
// Errors are sticky: after the first failure (full body buffer, invalid UTF-8
// path) every further call writes nothing, and finish() returns the error.
// Callers therefore write a whole record and check once at the end.
//
// Usage: a value is written either at the top level, as an array element, or
// right after key(). Keys are only valid directly inside an object.
//
//   Writer w = Writer::pretty();
//   w.begin_object();
//   w.key("version"); w.u64(1);
//   w.key("paths"); w.begin_array(); w.string("/a"); w.end_array();
//   w.end_object();
//   std::expected<std::string, WriteError> out = std::move(w).finish();
// The size of `text` as Writer::string writes it, without the two quotes;
// the sizes of a text's pieces add up to the whole text's.
std::size_t escaped_string_size(std::string_view text);

class Writer {
 public:
  enum class Flavour { compact, pretty };

  static constexpr std::size_t kDefaultBodyLimit = std::size_t{256} << 20;

  static Writer compact();
  static Writer pretty();
  static Writer response_body(std::size_t max_bytes = kDefaultBodyLimit);

  Flavour flavour() const { return flavour_; }

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // A member key; the value must follow.
  void key(std::string_view name);

  void string(std::string_view text);
  void boolean(bool value);
  void null();
  void u64(std::uint64_t value);
  void u128(unsigned __int128 value);
  void i64(std::int64_t value);
  // NaN and infinities are written as null.
  void f64(double value);
  // The path's text; fails with "path contains invalid UTF-8 characters" when
  // the path is not valid UTF-8.
  void path(const std::filesystem::path& value);
  // Already-serialised compact JSON, copied as is (the caller vouches for it).
  void raw_value(std::string_view json);

  // Room for `bytes` more output, so that a large text is not copied into
  // ever larger buffers as it grows (a hint; never past the body limit).
  void reserve(std::size_t bytes);

  bool ok() const { return !error_.has_value(); }
  const std::optional<WriteError>& error() const { return error_; }
  // Sets the sticky error (for record writers with their own checks).
  void fail(std::string message);

  // The bytes written so far.
  std::string_view bytes() const { return out_; }
  // The finished text, or the first error.
  std::expected<std::string, WriteError> finish() &&;

 private:
  Writer(Flavour flavour, std::size_t limit);
  void before_value();
  void append(std::string_view bytes);
  void append(char c);
  void write_escaped(std::string_view text);
  void newline_indent();

  struct Frame {
    bool is_array = false;
    bool has_members = false;
  };

  Flavour flavour_;
  std::size_t limit_;
  std::string out_;
  std::vector<Frame> frames_;
  bool after_key_ = false;
  std::optional<WriteError> error_;
};

}  // namespace lirn::json
