#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/json/error.h"

namespace lirn::json {

class Writer;

// A parsed JSON value (used for IPC arguments). Numbers keep their kind: a
// non-negative integer that fits 64 bits is u64, a negative one that fits is
// i64, anything else (fraction, exponent, -0, too large) is f64. Objects hold
// unique keys in key order (byte-wise), so walking an object is walking its
// keys sorted.
class Value {
 public:
  using Array = std::vector<Value>;
  using Object = std::map<std::string, Value, std::less<>>;
  enum class Kind { null, boolean, u64, i64, f64, string, array, object };

  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool v) : data_(v) {}
  Value(std::uint64_t v) : data_(v) {}
  Value(std::int64_t v) : data_(v) {}
  Value(int v) : data_(static_cast<std::int64_t>(v)) { normalise_int(); }
  Value(unsigned v) : data_(static_cast<std::uint64_t>(v)) {}
  Value(double v) : data_(v) {}
  Value(std::string v) : data_(std::move(v)) {}
  Value(std::string_view v) : data_(std::string(v)) {}
  Value(const char* v) : data_(std::string(v)) {}
  Value(Array v) : data_(std::move(v)) {}
  Value(Object v) : data_(std::move(v)) {}

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::null; }
  bool is_number() const {
    return kind() == Kind::u64 || kind() == Kind::i64 || kind() == Kind::f64;
  }

  // Typed access: nullptr when the value is of another kind.
  const bool* if_bool() const { return std::get_if<bool>(&data_); }
  const std::uint64_t* if_u64() const { return std::get_if<std::uint64_t>(&data_); }
  const std::int64_t* if_i64() const { return std::get_if<std::int64_t>(&data_); }
  const double* if_f64() const { return std::get_if<double>(&data_); }
  const std::string* if_string() const { return std::get_if<std::string>(&data_); }
  const Array* if_array() const { return std::get_if<Array>(&data_); }
  const Object* if_object() const { return std::get_if<Object>(&data_); }
  Array* if_array() { return std::get_if<Array>(&data_); }
  Object* if_object() { return std::get_if<Object>(&data_); }

  // The member `key` of an object, or nullptr (also when not an object).
  const Value* find(std::string_view key) const;

  // How error texts name this value: null, boolean `true`, integer `5`,
  // floating point `1.5`, string "x", sequence, map.
  std::string describe() const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  void normalise_int();
  std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array,
               Object>
      data_{nullptr};
};

// Parses a whole JSON text under the reader's rules (exact error texts with
// positions, duplicate keys refused with "duplicate field `k`", nesting
// limited, only blanks after the value).
Result<Value> parse_value(std::string_view text);

// Writes the tree in the writer's flavour (object members in key order).
void write_value(Writer& w, const Value& value);

// The compact text of a tree.
std::string to_compact_string(const Value& value);

}  // namespace lirn::json
