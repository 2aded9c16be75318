/*
 * Looks up, names and serialises the nodes of a JSON tree, choosing by the variant's active kind.
 * write_value walks the tree depth first, one recursion per nesting level, and hands each node to
 * a Writer. The Writer places the commas and keeps the first error, so the walk checks nothing.
 */
#include "common/json/value.h"

#include "common/json/describe.h"
#include "common/json/writer.h"

namespace lirn::json {

// Moves a non-negative signed integer to the unsigned alternative, because equality compares the
// alternative before the number: Value(7) then equals a Value built from std::uint64_t 7, while
// Value(-7) stays i64.
void Value::normalise_int() {
  if (auto* i = std::get_if<std::int64_t>(&data_); i && *i >= 0)
    data_ = static_cast<std::uint64_t>(*i);
}

const Value* Value::find(std::string_view key) const {
  const Object* object = if_object();
  if (!object) return nullptr;
  auto it = object->find(key);
  // Points into the map itself, so it is valid only while that member exists.
  return it == object->end() ? nullptr : &it->second;
}

std::string Value::describe() const {
  switch (kind()) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return describe_bool(*if_bool());
    case Kind::u64:
      return describe_u64(*if_u64());
    case Kind::i64:
      return describe_i64(*if_i64());
    case Kind::f64:
      return describe_f64(*if_f64());
    case Kind::string:
      return describe_string(*if_string());
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
  }
  return "null";
}

void write_value(Writer& w, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::null:
      w.null();
      return;
    case Value::Kind::boolean:
      w.boolean(*value.if_bool());
      return;
    case Value::Kind::u64:
      w.u64(*value.if_u64());
      return;
    case Value::Kind::i64:
      w.i64(*value.if_i64());
      return;
    case Value::Kind::f64:
      w.f64(*value.if_f64());
      return;
    case Value::Kind::string:
      w.string(*value.if_string());
      return;
    case Value::Kind::array:
      w.begin_array();
      for (const Value& element : *value.if_array()) write_value(w, element);
      w.end_array();
      return;
    case Value::Kind::object:
      w.begin_object();
      for (const auto& [k, v] : *value.if_object()) {
        w.key(k);
        write_value(w, v);
      }
      w.end_object();
      return;
  }
}

std::string to_compact_string(const Value& value) {
  Writer w = Writer::compact();
  write_value(w, value);
  // bytes() is a view into w, so the text is copied before w is destroyed.
  return std::string(w.bytes());
}

}  // namespace lirn::json
