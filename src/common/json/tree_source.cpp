/*
 * Answers the same reading calls as the text reader, but from a Value tree already in memory.
 * current finds the value due next and consume marks it as taken, so a read is one of each.
 * Opening a container pushes a frame that tracks the place inside it; the end call pops that frame
 * and only then consumes the container in its parent. Errors are built from the message alone,
 * without a line or column.
 */
#include "common/json/tree_source.h"

#include <fmt/format.h>

#include "common/json/describe.h"

namespace lirn::json {

// Only the address is kept, so the tree must outlive this reader and stay unmodified while it is
// being read.
TreeSource::TreeSource(const Value& root) : root_(&root) {}

// Null means there is nothing to read: the root was already taken, the array is used up, or
// next_key has not yet selected a member of the open object.
const Value* TreeSource::current() const {
  if (frames_.empty()) return root_taken_ ? nullptr : root_;
  const Frame& f = frames_.back();
  if (const Value::Array* a = f.container->if_array())
    return f.index < a->size() ? &(*a)[f.index] : nullptr;
  return f.pending;
}

void TreeSource::consume() {
  if (frames_.empty()) {
    root_taken_ = true;
    return;
  }
  Frame& f = frames_.back();
  if (f.container->if_array()) {
    ++f.index;
  } else if (f.pending) {
    // Clearing pending makes a second read fail until next_key is called again. The iterator moves
    // only here, so a member counts as passed once its value is taken.
    f.pending = nullptr;
    ++f.it;
  }
}

// Leaves the container unconsumed in its parent; that happens in the matching end call. Only
// objects need the iterator, since arrays are walked by index.
Status TreeSource::open(const Value& container) {
  Frame f{&container};
  if (const Value::Object* o = container.if_object()) f.it = o->begin();
  frames_.push_back(f);
  return {};
}

Error TreeSource::data_error(std::string message) const { return Error::data(std::move(message)); }

Error TreeSource::invalid_type(std::string_view expected) {
  const Value* v = current();
  std::string found = v ? v->describe() : std::string("null");
  // The value is described first, because after this step current no longer returns it.
  consume();
  return data_error(fmt::format("invalid type: {}, expected {}", found, expected));
}

namespace {
Error missing_value() { return Error::data("EOF while parsing a value"); }
}  // namespace

Result<std::string> TreeSource::read_string() {
  const Value* v = current();
  if (!v) return std::unexpected(missing_value());
  if (const std::string* s = v->if_string()) {
    std::string out = *s;
    consume();
    return out;
  }
  return std::unexpected(invalid_type("a string"));
}

Result<bool> TreeSource::read_bool() {
  const Value* v = current();
  if (!v) return std::unexpected(missing_value());
  if (const bool* b = v->if_bool()) {
    bool out = *b;
    consume();
    return out;
  }
  return std::unexpected(invalid_type("a boolean"));
}

Result<std::uint64_t> TreeSource::read_unsigned(std::uint64_t max, std::string_view type_name) {
  const Value* v = current();
  if (!v) return std::unexpected(missing_value());
  if (const std::uint64_t* u = v->if_u64()) {
    std::uint64_t n = *u;
    consume();
    // The value is already consumed at this point, so a number out of range still counts as read.
    if (n > max)
      return std::unexpected(
          data_error(fmt::format("invalid value: {}, expected {}", describe_u64(n), type_name)));
    return n;
  }
  // A number held as i64 is refused without looking at its sign; the text parser produces that
  // kind only for numbers below zero.
  if (const std::int64_t* i = v->if_i64()) {
    std::int64_t n = *i;
    consume();
    return std::unexpected(
        data_error(fmt::format("invalid value: {}, expected {}", describe_i64(n), type_name)));
  }
  return std::unexpected(invalid_type(type_name));
}

Result<std::int64_t> TreeSource::read_signed(std::int64_t min, std::int64_t max,
                                             std::string_view type_name) {
  const Value* v = current();
  if (!v) return std::unexpected(missing_value());
  if (const std::uint64_t* u = v->if_u64()) {
    std::uint64_t n = *u;
    consume();
    // Compared as unsigned so that values beyond the int64_t range are caught before the cast. max
    // must not be negative.
    if (n > static_cast<std::uint64_t>(max)) {
      return std::unexpected(
          data_error(fmt::format("invalid value: {}, expected {}", describe_u64(n), type_name)));
    }
    return static_cast<std::int64_t>(n);
  }
  if (const std::int64_t* i = v->if_i64()) {
    std::int64_t n = *i;
    consume();
    if (n < min || n > max) {
      return std::unexpected(
          data_error(fmt::format("invalid value: {}, expected {}", describe_i64(n), type_name)));
    }
    return n;
  }
  return std::unexpected(invalid_type(type_name));
}

// Covers the 64-bit range only. In a tree built by parse_value a larger integer is stored as a
// double, so it ends in the type error.
Result<unsigned __int128> TreeSource::read_u128() {
  auto n = read_unsigned(~std::uint64_t{0}, "u128");
  if (!n) return std::unexpected(std::move(n.error()));
  return static_cast<unsigned __int128>(*n);
}

Result<double> TreeSource::read_f64() {
  const Value* v = current();
  if (!v) return std::unexpected(missing_value());
  double out;
  if (const std::uint64_t* u = v->if_u64()) {
    out = static_cast<double>(*u);
  } else if (const std::int64_t* i = v->if_i64()) {
    out = static_cast<double>(*i);
  } else if (const double* f = v->if_f64()) {
    out = *f;
  } else {
    return std::unexpected(invalid_type("f64"));
  }
  // Reached only on success; the failing branch has already consumed the value through
  // invalid_type, and a second step would skip a neighbour.
  consume();
  return out;
}

Result<Value> TreeSource::read_any() {
  const Value* v = current();
  if (!v) return std::unexpected(missing_value());
  // Copies the whole subtree, leaving the source tree as it was.
  Value out = *v;
  consume();
  return out;
}

Result<bool> TreeSource::read_null_if_present() {
  const Value* v = current();
  // A missing value gives false just as a non-null one does, and nothing is consumed in either
  // case.
  if (!v || !v->is_null()) return false;
  consume();
  return true;
}

Result<std::size_t> TreeSource::read_variant(std::span<const std::string_view> names) {
  const Value* v = current();
  if (!v) return std::unexpected(missing_value());
  auto match = [&](const std::string& text) -> Result<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == text) return i;
    }
    return std::unexpected(
        data_error(fmt::format("unknown variant `{}`, expected {}", text, expected_one_of(names))));
  };
  if (const std::string* s = v->if_string()) {
    consume();
    return match(*s);
  }
  if (const Value::Object* o = v->if_object()) {
    // The object is taken as a whole without opening a frame. o still points into the tree, so it
    // stays usable after this step.
    consume();
    // Must come before the first member is accessed, since an empty object has none.
    if (o->size() != 1)
      return std::unexpected(data_error("invalid value: map, expected map with a single key"));
    const auto& [key, inner] = *o->begin();
    auto index = match(key);
    if (!index) return index;
    if (!inner.is_null()) {
      return std::unexpected(
          data_error(fmt::format("invalid type: {}, expected unit", inner.describe())));
    }
    return index;
  }
  return std::unexpected(invalid_type("string or map"));
}

Status TreeSource::skip_value() {
  if (!current()) return std::unexpected(missing_value());
  // One step passes the value together with everything nested in it.
  consume();
  return {};
}

Result<Form> TreeSource::begin_record(std::string_view expecting) {
  const Value* v = current();
  if (!v) return std::unexpected(missing_value());
  if (v->if_object()) {
    open(*v);
    return Form::object;
  }
  if (v->if_array()) {
    open(*v);
    return Form::array;
  }
  return std::unexpected(invalid_type(expecting));
}

Status TreeSource::begin_list() {
  const Value* v = current();
  if (!v) return std::unexpected(missing_value());
  if (!v->if_array()) return std::unexpected(invalid_type("a sequence"));
  return open(*v);
}

// Selects the member at the iterator without moving past it: calling again before its value is
// read or skipped returns the same key. An empty optional means the members are used up, or that
// no object is open.
Result<std::optional<std::string>> TreeSource::next_key() {
  if (frames_.empty()) return std::optional<std::string>{};
  Frame& f = frames_.back();
  const Value::Object* o = f.container->if_object();
  if (!o || f.it == o->end()) return std::optional<std::string>{};
  f.pending = &f.it->second;
  return std::optional<std::string>(f.it->first);
}

Status TreeSource::end_object() {
  if (frames_.empty()) return {};
  // The pop must come first, so that consume acts on the parent's frame and steps over this
  // object. Members left unread are dropped without an error.
  frames_.pop_back();
  consume();
  return {};
}

// Only looks; the read that follows moves the index, so repeated calls give the same answer.
Result<bool> TreeSource::next_element() {
  if (frames_.empty()) return false;
  const Frame& f = frames_.back();
  const Value::Array* a = f.container->if_array();
  return a && f.index < a->size();
}

Status TreeSource::end_array() {
  if (frames_.empty()) return {};
  const Frame& f = frames_.back();
  const Value::Array* a = f.container->if_array();
  // Elements left over are an error: if a caller stops after two of three, the message reports
  // length 3. The frame stays open in that case.
  if (a && f.index < a->size()) {
    return std::unexpected(
        data_error(fmt::format("invalid length {}, expected fewer elements in array", a->size())));
  }
  frames_.pop_back();
  consume();
  return {};
}

}  // namespace lirn::json
