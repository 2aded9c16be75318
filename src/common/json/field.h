#pragma once

// The generic field-writer layer: one call writes one member (key + value) in
// the writer's flavour. Values are dispatched on their C++ type:
//   std::string / std::string_view / const char*  -> JSON string
//   bool                                          -> true / false
//   unsigned integers (u16..u64), unsigned __int128 -> decimal digits
//   signed integers                               -> decimal digits
//   double                                        -> the fixed number format
//   std::filesystem::path                         -> its UTF-8 text (or error)
//   std::optional<T>                              -> null when absent
//   std::vector<T>                                -> array of T
//   an enum with json_enum_texts (enum_texts.h)   -> its text
//   a record with an ADL `void json_write(lirn::json::Writer&, const R&)`
//                                                 -> that writer's object
// A member left out when absent is simply not written: use field_if_present.

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/json/enum_texts.h"
#include "common/json/writer.h"

namespace lirn::json {

template <class R>
concept JsonWritableRecord = requires(Writer& w, const R& r) {
  { json_write(w, r) } -> std::same_as<void>;
};

inline void write_value(Writer& w, std::string_view v) { w.string(v); }
inline void write_value(Writer& w, const std::string& v) { w.string(v); }
inline void write_value(Writer& w, const char* v) { w.string(v); }
inline void write_value(Writer& w, bool v) { w.boolean(v); }
inline void write_value(Writer& w, double v) { w.f64(v); }
inline void write_value(Writer& w, unsigned __int128 v) { w.u128(v); }
inline void write_value(Writer& w, const std::filesystem::path& v) { w.path(v); }
inline void write_value(Writer& w, std::nullptr_t) { w.null(); }

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
         !std::is_same_v<T, char>) void write_value(Writer& w, T v) {
  if constexpr (std::is_unsigned_v<T>) {
    w.u64(static_cast<std::uint64_t>(v));
  } else {
    w.i64(static_cast<std::int64_t>(v));
  }
}

template <JsonEnum E>
void write_value(Writer& w, E v) {
  w.string(enum_text(v));
}

template <JsonWritableRecord R>
void write_value(Writer& w, const R& v) {
  json_write(w, v);
}

template <class T>
void write_value(Writer& w, const std::optional<T>& v);
template <class T>
void write_value(Writer& w, const std::vector<T>& v);

template <class T>
void write_value(Writer& w, const std::optional<T>& v) {
  if (v) {
    write_value(w, *v);
  } else {
    w.null();
  }
}

template <class T>
void write_value(Writer& w, const std::vector<T>& v) {
  w.begin_array();
  for (const auto& element : v) write_value(w, element);
  w.end_array();
}

// One member: the key, then the value.
template <class T>
void field(Writer& w, std::string_view key, const T& value) {
  w.key(key);
  write_value(w, value);
}

// One member, left out altogether when the optional is absent.
template <class T>
void field_if_present(Writer& w, std::string_view key, const std::optional<T>& value) {
  if (value) field(w, key, *value);
}

// Writers for whole records at the top level.
template <class T>
std::expected<std::string, WriteError> to_compact(const T& value) {
  Writer w = Writer::compact();
  write_value(w, value);
  return std::move(w).finish();
}

template <class T>
std::expected<std::string, WriteError> to_pretty(const T& value) {
  Writer w = Writer::pretty();
  write_value(w, value);
  return std::move(w).finish();
}

template <class T>
std::expected<std::string, WriteError> to_response_body(
    const T& value, std::size_t max_bytes = Writer::kDefaultBodyLimit) {
  Writer w = Writer::response_body(max_bytes);
  write_value(w, value);
  return std::move(w).finish();
}

}  // namespace lirn::json
