#pragma once

#include <cstddef>
#include <vector>

#include "common/json/source.h"
#include "common/json/value.h"

namespace lirn::json {

// Reads records from a value tree (IPC arguments). The tree is only read;
// strings are copied out. Errors carry no position. Differences from text
// that the tree's shape implies: object members come in key order; extra
// array elements give "invalid length N, expected fewer elements in array";
// an enum is a string or an object with exactly one key whose value is null
// (another count: "invalid value: map, expected map with a single key";
// another kind: "invalid type: <found>, expected string or map").
class TreeSource final : public Source {
 public:
  explicit TreeSource(const Value& root);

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

 private:
  struct Frame {
    const Value* container;
    std::size_t index = 0;               // arrays
    Value::Object::const_iterator it{};  // objects
    const Value* pending = nullptr;      // value of the last key
  };
  const Value* current() const;  // the value the next read takes
  void consume();
  Status open(const Value& container);

  const Value* root_;
  bool root_taken_ = false;
  std::vector<Frame> frames_;
};

}  // namespace lirn::json
