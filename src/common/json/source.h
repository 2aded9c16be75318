#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/json/error.h"
#include "common/json/value.h"

namespace lirn::json {

// The form a record was given in.
enum class Form { object, array };

// One input a record is read from: JSON text (TextSource) or a value tree
// (TreeSource). A source is a cursor: each read_* call reads exactly the next
// value (the top-level value, the value after a key from next_key(), or the
// element after next_element() returned true) and moves past it.
//
// Record readers are written once against this interface, normally through
// read_record() in record.h; the calls below are the building blocks.
// All error texts are produced here, so both sources agree on them; a text
// source adds " at line L column C", a tree source adds no position.
class Source {
 public:
  virtual ~Source() = default;

  // --- scalars -----------------------------------------------------------
  // A JSON string, else "invalid type: <found>, expected a string".
  virtual Result<std::string> read_string() = 0;
  // true / false, else "... expected a boolean".
  virtual Result<bool> read_bool() = 0;
  // A non-negative integer <= max. `type_name` names the width in errors
  // ("u16", "u32", "u64"): "invalid value: integer `65536`, expected u16";
  // fractions, exponents, -0 and integers past 64 bits are floating point
  // ("invalid type: floating point `5.0`, expected u16").
  virtual Result<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view type_name) = 0;
  // A 128-bit millisecond time. Text: a minus sign is "number out of range",
  // a non-digit start or leading zero "invalid number", > 2^128-1 "number
  // out of range"; the number ends at the first non-digit. Tree: a u64.
  virtual Result<unsigned __int128> read_u128() = 0;
  // An integer in [min, max] ("i32", "i64"); out of range is
  // "invalid value: integer `N`, expected i32", fractions are floating point.
  virtual Result<std::int64_t> read_signed(std::int64_t min, std::int64_t max,
                                           std::string_view type_name) = 0;
  // Any JSON number as a double ("... expected f64").
  virtual Result<double> read_f64() = 0;
  // Any JSON value, copied into a tree (objects refuse duplicate keys).
  virtual Result<Value> read_any() = 0;
  // For optionals: when the next value is null, consumes it and returns true;
  // otherwise consumes nothing and returns false.
  virtual Result<bool> read_null_if_present() = 0;
  // An enum value: a string among `names`, or (text) the one-member object
  // {"name": null}; returns the index into `names`. Unknown text:
  // "unknown variant `x`, expected `a`" / "`a` or `b`" / "one of `a`, `b`, `c`".
  virtual Result<std::size_t> read_variant(std::span<const std::string_view> names) = 0;
  // Skips one well-formed value of any kind.
  virtual Status skip_value() = 0;

  // --- containers --------------------------------------------------------
  // Opens a record: "{" gives Form::object, "[" Form::array; anything else is
  // "invalid type: <found>, expected <expecting>" (e.g. "struct InstallRecord").
  virtual Result<Form> begin_record(std::string_view expecting) = 0;
  // Opens a list: "[", else "invalid type: <found>, expected a sequence".
  virtual Status begin_list() = 0;

  // Object form: the next key (unescaped), or nullopt when the object ends
  // (the "}" is not consumed yet: call end_object()). The key's value must be
  // read or skipped next.
  virtual Result<std::optional<std::string>> next_key() = 0;
  virtual Status end_object() = 0;

  // Array form and lists: true when another element follows (read it next),
  // false when the array ends (the "]" is not consumed: call end_array()).
  // Text punctuation errors: "expected `,` or `]`", "trailing comma",
  // "EOF while parsing a list", "EOF while parsing a value".
  virtual Result<bool> next_element() = 0;
  // Closes the array. When elements remain (a record in array form with too
  // many elements): text "trailing characters" / "trailing comma", tree
  // "invalid length N, expected fewer elements in array".
  virtual Status end_array() = 0;

  // --- errors ------------------------------------------------------------
  // A data error at the current position (text) or without one (tree); for
  // record-level faults such as "missing field `k`".
  virtual Error data_error(std::string message) const = 0;
  // "invalid type: <found>, expected <expected>" for the next value; the
  // value is consumed as the reader would (see the per-call notes above).
  virtual Error invalid_type(std::string_view expected) = 0;
};

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`": the accepted texts of an enum.
std::string expected_one_of(std::span<const std::string_view> names);

}  // namespace lirn::json
