#pragma once

// One member table for a record that is read and written: json_read passes it
// to read_record, json_write to write_record, so the record's fields are
// listed once and the written object is always one the reader takes.
//
//   constexpr json::Member<Inner> kInnerMembers[] = {
//       json::read_write_member<&Inner::path>("path"),
//       json::read_write_member<&Inner::stamp>("stamp", json::Presence::optional)};
//   json::Status json_read(json::Source& s, Inner& r) {
//     return json::read_record(s, "Inner", kInnerMembers, r);
//   }
//   void json_write(json::Writer& w, const Inner& r) {
//     json::write_record(w, kInnerMembers, r);  // {"path":...,"stamp":null}
//   }

#include <cstddef>
#include <span>
#include <string_view>

#include "common/json/field.h"
#include "common/json/record.h"

namespace lirn::json {

// A member read as member<Ptr> reads it and written as field() writes it (an
// absent optional as null).
template <auto Ptr>
constexpr Member<typename detail::MemberPointer<decltype(Ptr)>::record> read_write_member(
    std::string_view name, Presence presence = Presence::required) {
  using R = typename detail::MemberPointer<decltype(Ptr)>::record;
  Member<R> m = member<Ptr>(name, presence);
  m.write = [](Writer& w, const R& r) { write_value(w, r.*Ptr); };
  return m;
}

// A member of a table that is only written (a reply no one here reads back);
// such a table never goes to read_record.
template <auto Ptr>
constexpr Member<typename detail::MemberPointer<decltype(Ptr)>::record> write_member(
    std::string_view name) {
  using R = typename detail::MemberPointer<decltype(Ptr)>::record;
  Member<R> m{name};
  m.write = [](Writer& w, const R& r) { write_value(w, r.*Ptr); };
  return m;
}

// The members one after another, inside an object the caller opened.
template <class R>
void write_members(Writer& w, std::span<const Member<R>> members, const R& r) {
  for (const Member<R>& m : members) {
    w.key(m.name);
    m.write(w, r);
  }
}

// Every member as one object, in the table's order.
template <class R>
void write_record(Writer& w, std::span<const Member<R>> members, const R& r) {
  w.begin_object();
  write_members(w, members, r);
  w.end_object();
}

template <class R, std::size_t N>
void write_record(Writer& w, const Member<R> (&members)[N], const R& r) {
  write_record(w, std::span<const Member<R>>(members, N), r);
}

}  // namespace lirn::json
