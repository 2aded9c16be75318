#pragma once

// The record-reading framework: each record's reader is written once, against
// Source, and works over JSON text (TextSource) and value trees (TreeSource).
//
// A record lists its members in declared order; read_record() then accepts
// both forms with the exact texts:
//  - object form: any order, unknown keys skipped (their value must still be
//    well-formed), a repeated member key fails at once with
//    "duplicate field `k`" (even with an equal value); after "}" the first
//    missing required member (declared order) fails "missing field `k`",
//    absent optional members stay empty and defaulted ones take the default.
//  - array form: one element per member in declared order (null = absent
//    optional); when the array ends before a member, a defaulted member takes
//    its default and reading goes on; any other member fails with
//    "invalid length I, expected struct X with N elements" (I = the member's
//    position from 0, "element" when N is 1). Extra elements: text
//    "trailing characters" / "trailing comma", tree "invalid length LEN,
//    expected fewer elements in array".
//  - any other value: "invalid type: <found>, expected struct X".
//
// Worked example. A record with a required string, an optional u64, a
// defaulted bool, an enum and a nested record:
//
//   enum class Mode { picker, workspace };
//   constexpr std::array<json::EnumText<Mode>, 2> json_enum_texts(Mode) {
//     return {{{"picker", Mode::picker}, {"workspace", Mode::workspace}}};
//   }
//   struct Inner { std::string path; };
//   struct Outer {
//     std::string name;                        // required
//     std::optional<std::uint64_t> updated_at; // optional: absent or null
//     bool pinned = false;                     // defaulted (the initialiser)
//     Mode mode = Mode::picker;                // required enum
//     Inner inner;                             // required nested record
//   };
//
//   // Reading (found by ADL from read_value / read_text / read_tree):
//   json::Status json_read(json::Source& s, Inner& r) {
//     static const json::Member<Inner> members[] = {
//         json::member<&Inner::path>("path")};
//     return json::read_record(s, "Inner", members, r);
//   }
//   json::Status json_read(json::Source& s, Outer& r) {
//     using json::Presence;
//     static const json::Member<Outer> members[] = {
//         json::member<&Outer::name>("name"),
//         json::member<&Outer::updated_at>("updatedAt", Presence::optional),
//         json::member<&Outer::pinned>("pinned", Presence::defaulted),
//         json::member<&Outer::mode>("mode"),
//         json::member<&Outer::inner>("inner")};
//     return json::read_record(s, "Outer", members, r);
//   }
//   json::Result<Outer> a = json::read_text<Outer>(file_text);   // whole text
//   json::Result<Outer> b = json::read_tree<Outer>(ipc_argument); // Value tree
//   // a.error().text() -> "missing field `mode` at line 3 column 1"
//
//   // Writing (found by ADL from field / to_compact / to_pretty):
//   void json_write(json::Writer& w, const Inner& r) {
//     w.begin_object(); json::field(w, "path", r.path); w.end_object();
//   }
//   void json_write(json::Writer& w, const Outer& r) {
//     w.begin_object();
//     json::field(w, "name", r.name);
//     json::field(w, "updatedAt", r.updated_at);    // null when absent
//     json::field(w, "pinned", r.pinned);
//     json::field(w, "mode", r.mode);               // enum text
//     json::field(w, "inner", r.inner);             // nested object
//     w.end_object();
//   }
//   *json::to_compact(outer) -> {"name":"n","updatedAt":null,"pinned":false,
//                                "mode":"picker","inner":{"path":"/p"}}
//   *json::to_pretty(outer)  -> "{\n  \"name\": \"n\",\n ... \"inner\": {\n
//                                \"path\": \"/p\"\n  }\n}"
//
// A member with its own reading rule passes a function instead:
//   json::Member<Outer>{"kind", Presence::required,
//                       [](json::Source& s, Outer& r) -> json::Status { ... }}
// A default that is not the member's initialiser passes apply_default.

#include <fmt/format.h>

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/json/enum_texts.h"
#include "common/json/error.h"
#include "common/json/source.h"
#include "common/json/text_source.h"
#include "common/json/tree_source.h"
#include "common/json/value.h"

namespace lirn::json {

enum class Presence {
  required,   // must be present (object) / have its element (array)
  optional,   // object: may be absent or null; array: null, but the element must be there
  defaulted,  // takes its default when absent (object) or cut off (array)
};

class Writer;

template <class R>
struct Member {
  std::string_view name;
  Presence presence = Presence::required;
  Status (*read)(Source&, R&) = nullptr;
  void (*apply_default)(R&) = nullptr;  // nullptr: keep the initialised value
  // Set by read_write_member (record_write.h) for tables that write too.
  void (*write)(Writer&, const R&) = nullptr;
};

template <class R>
concept JsonReadableRecord = requires(Source& s, R& r) {
  { json_read(s, r) } -> std::same_as<Status>;
};

// --- value readers by type -------------------------------------------------
Status read_value(Source& s, std::string& out);
Status read_value(Source& s, bool& out);
Status read_value(Source& s, std::uint16_t& out);
Status read_value(Source& s, std::uint32_t& out);
Status read_value(Source& s, std::uint64_t& out);
Status read_value(Source& s, unsigned __int128& out);
Status read_value(Source& s, std::int32_t& out);
Status read_value(Source& s, std::int64_t& out);
Status read_value(Source& s, double& out);
Status read_value(Source& s, Value& out);

template <JsonEnum E>
Status read_value(Source& s, E& out);
template <JsonReadableRecord R>
Status read_value(Source& s, R& out);
template <class T>
Status read_value(Source& s, std::optional<T>& out);
template <class T>
Status read_value(Source& s, std::vector<T>& out);

template <JsonEnum E>
Status read_value(Source& s, E& out) {
  static const auto texts = json_enum_texts(E{});
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> v;
    for (const auto& t : texts) v.push_back(t.text);
    return v;
  }();
  auto index = s.read_variant(names);
  if (!index) return std::unexpected(std::move(index.error()));
  out = texts[*index].value;
  return {};
}

template <JsonReadableRecord R>
Status read_value(Source& s, R& out) {
  return json_read(s, out);
}

template <class T>
Status read_value(Source& s, std::optional<T>& out) {
  auto is_null = s.read_null_if_present();
  if (!is_null) return std::unexpected(std::move(is_null.error()));
  if (*is_null) {
    out.reset();
    return {};
  }
  T value{};
  if (auto st = read_value(s, value); !st) return st;
  out = std::move(value);
  return {};
}

// A list: a JSON array, each element read by the element's reader; the first
// failing element fails the list.
template <class T>
Status read_value(Source& s, std::vector<T>& out) {
  if (auto st = s.begin_list(); !st) return st;
  std::vector<T> items;
  for (;;) {
    auto more = s.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    T item{};
    if (auto st = read_value(s, item); !st) return st;
    items.push_back(std::move(item));
  }
  if (auto st = s.end_array(); !st) return st;
  out = std::move(items);
  return {};
}

// --- members ---------------------------------------------------------------
namespace detail {
template <class M>
struct MemberPointer;
template <class R, class T>
struct MemberPointer<T R::*> {
  using record = R;
  using type = T;
};
}  // namespace detail

// The member bound to the data member `Ptr`, read by read_value for its type.
template <auto Ptr>
constexpr Member<typename detail::MemberPointer<decltype(Ptr)>::record> member(
    std::string_view name, Presence presence = Presence::required) {
  using R = typename detail::MemberPointer<decltype(Ptr)>::record;
  return Member<R>{name, presence, [](Source& s, R& r) -> Status { return read_value(s, r.*Ptr); },
                   nullptr};
}

// --- the record reader -----------------------------------------------------
namespace detail {
std::string struct_expecting(std::string_view record_name);
std::string struct_with_elements(std::string_view record_name, std::size_t count);
}  // namespace detail

// Reads one record at the source's position into `out` (see the top of this
// file). On error `out` may hold some members; callers return no partial
// record (read_text / read_tree / read_value over a fresh value do that).
template <class R>
Status read_record(Source& s, std::string_view record_name, std::span<const Member<R>> members,
                   R& out) {
  auto form = s.begin_record(detail::struct_expecting(record_name));
  if (!form) return std::unexpected(std::move(form.error()));
  if (*form == Form::array) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      auto more = s.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) {
        if (members[i].presence == Presence::defaulted) {
          if (members[i].apply_default) members[i].apply_default(out);
          continue;
        }
        if (auto st = s.end_array(); !st) return st;
        return std::unexpected(
            s.data_error(fmt::format("invalid length {}, expected {}", i,
                                     detail::struct_with_elements(record_name, members.size()))));
      }
      if (auto st = members[i].read(s, out); !st) return st;
    }
    return s.end_array();
  }
  std::vector<bool> seen(members.size(), false);
  for (;;) {
    auto key = s.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) break;
    std::size_t index = members.size();
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].name == **key) {
        index = i;
        break;
      }
    }
    if (index == members.size()) {
      if (auto st = s.skip_value(); !st) return st;
      continue;
    }
    if (seen[index])
      return std::unexpected(s.data_error(fmt::format("duplicate field `{}`", **key)));
    seen[index] = true;
    if (auto st = members[index].read(s, out); !st) return st;
  }
  if (auto st = s.end_object(); !st) return st;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (seen[i]) continue;
    switch (members[i].presence) {
      case Presence::required:
        return std::unexpected(s.data_error(fmt::format("missing field `{}`", members[i].name)));
      case Presence::defaulted:
        if (members[i].apply_default) members[i].apply_default(out);
        break;
      case Presence::optional:
        break;
    }
  }
  return {};
}

template <class R, std::size_t N>
Status read_record(Source& s, std::string_view record_name, const Member<R> (&members)[N], R& out) {
  return read_record(s, record_name, std::span<const Member<R>>(members, N), out);
}

// --- whole inputs ----------------------------------------------------------
// Reads a T from a whole JSON text: the value, then only blanks.
template <class T>
Result<T> read_text(std::string_view text) {
  TextSource s(text);
  T value{};
  if (auto st = read_value(s, value); !st) return std::unexpected(std::move(st.error()));
  if (auto st = s.finish(); !st) return std::unexpected(std::move(st.error()));
  return value;
}

// Reads a T from a value tree.
template <class T>
Result<T> read_tree(const Value& tree) {
  TreeSource s(tree);
  T value{};
  if (auto st = read_value(s, value); !st) return std::unexpected(std::move(st.error()));
  return value;
}

// --- array-element readers -------------------------------------------------
// For hand-written array forms: the next element read as T, nullopt when the
// array has ended (the "]" is left for end_array()), or an error.
template <class T>
Result<std::optional<T>> next_seq_element(Source& s) {
  auto more = s.next_element();
  if (!more) return std::unexpected(std::move(more.error()));
  if (!*more) return std::optional<T>{};
  T value{};
  if (auto st = read_value(s, value); !st) return std::unexpected(std::move(st.error()));
  return std::optional<T>(std::move(value));
}

// The array punctuation alone: true when an element follows.
inline Result<bool> json_seq_has_next_element(Source& s) { return s.next_element(); }

Result<std::optional<unsigned __int128>> next_seq_element_u128(Source& s);
Result<std::optional<std::optional<std::string>>> next_seq_element_opt_string(Source& s);
Result<std::optional<std::optional<std::string>>> next_seq_element_opt_text(Source& s);
Result<std::optional<std::optional<std::uint64_t>>> next_seq_element_opt_u64(Source& s);

}  // namespace lirn::json
