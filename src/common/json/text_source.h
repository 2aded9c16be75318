#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/source.h"

namespace lirn::json {

// The pull reader over JSON text (UTF-8 bytes). Reads values straight into the
// caller's members; skipped values are scanned, not stored. Nesting of arrays
// and objects (an enum's one-member object form included) is limited to
// kMaxDepth levels: one more fails with "recursion limit exceeded".
//
// Errors carry " at line L column C": L from 1, C the column of the last byte
// the reader looked at (0 when it stopped at the start of a line).
class TextSource final : public Source {
 public:
  static constexpr int kMaxDepth = 128;

  explicit TextSource(std::string_view text);

  // After the top-level value: only blanks may follow, else
  // "trailing characters".
  Status finish();

  Result<std::string> read_string() override;
  Result<bool> read_bool() override;
  Result<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view type_name) override;
  Result<unsigned __int128> read_u128() override;
  Result<std::int64_t> read_signed(std::int64_t min, std::int64_t max,
                                   std::string_view type_name) override;
  Result<double> read_f64() override;
  Result<Value> read_any() override;
  Result<bool> read_null_if_present() override;
  Result<std::size_t> read_variant(std::span<const std::string_view> names) override;
  Status skip_value() override;

  Result<Form> begin_record(std::string_view expecting) override;
  Status begin_list() override;
  Result<std::optional<std::string>> next_key() override;
  Status end_object() override;
  Result<bool> next_element() override;
  Status end_array() override;

  Error data_error(std::string message) const override;
  Error invalid_type(std::string_view expected) override;

  // Byte offset of the cursor (for tests and diagnostics).
  std::size_t offset() const { return pos_; }

 private:
  struct Number;
  int peek_blank();  // skips blanks; next byte or -1 at end
  int peek() const;
  Error error_here(std::string message) const;  // position of the last byte read
  Error error_peek(std::string message) const;  // position including the next byte
  // The same, for a text that ended where a value was still open.
  Error eof_here(std::string message) const;
  Error eof_peek(std::string message) const;
  Status colon_if_pending();
  Status parse_ident(std::string_view rest);
  Result<std::string> parse_string_body();
  Status skip_string_body();
  Result<Number> parse_number(bool positive);
  Result<Value> parse_any_value();
  Status enter();
  void leave();

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  bool colon_pending_ = false;
  std::vector<bool> first_;  // per open array/object: no element read yet
};

}  // namespace lirn::json
