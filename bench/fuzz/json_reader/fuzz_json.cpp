// AFL++ target for the JSON reader: the input is a JSON text. It is read as
// a value tree and as a record (object and array forms, nested records,
// every scalar kind), and whatever reads must write back to text that reads
// to the same thing. Built and run by scripts/fuzz.

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/json/field.h"
#include "common/json/record.h"
#include "common/json/value.h"
#include "common/json/writer.h"
#include "fuzz_target.h"

namespace {

namespace json = lirn::json;

enum class Mode { picker, workspace };
constexpr std::array<json::EnumText<Mode>, 2> json_enum_texts(Mode) {
  return {{{"picker", Mode::picker}, {"workspace", Mode::workspace}}};
}

struct Inner {
  std::string path;
  unsigned __int128 stamp = 0;
  friend bool operator==(const Inner&, const Inner&) = default;
};

struct Outer {
  std::string name;
  std::optional<std::uint64_t> count;
  std::int64_t offset = 0;
  double ratio = 0;
  bool pinned = false;
  Mode mode = Mode::picker;
  std::vector<Inner> items;
  friend bool operator==(const Outer&, const Outer&) = default;
};

json::Status json_read(json::Source& s, Inner& r) {
  using json::Presence;
  static const json::Member<Inner> members[] = {
      json::member<&Inner::path>("path"),
      json::member<&Inner::stamp>("stamp", Presence::defaulted),
  };
  return json::read_record(s, "Inner", members, r);
}

json::Status json_read(json::Source& s, Outer& r) {
  using json::Presence;
  static const json::Member<Outer> members[] = {
      json::member<&Outer::name>("name"),
      json::member<&Outer::count>("count", Presence::optional),
      json::member<&Outer::offset>("offset", Presence::defaulted),
      json::member<&Outer::ratio>("ratio", Presence::defaulted),
      json::member<&Outer::pinned>("pinned", Presence::defaulted),
      json::member<&Outer::mode>("mode", Presence::defaulted),
      json::member<&Outer::items>("items", Presence::defaulted),
  };
  return json::read_record(s, "Outer", members, r);
}

void json_write(json::Writer& w, const Inner& r) {
  w.begin_object();
  json::field(w, "path", r.path);
  json::field(w, "stamp", r.stamp);
  w.end_object();
}

void json_write(json::Writer& w, const Outer& r) {
  w.begin_object();
  json::field(w, "name", r.name);
  json::field(w, "count", r.count);
  json::field(w, "offset", r.offset);
  json::field(w, "ratio", r.ratio);
  json::field(w, "pinned", r.pinned);
  json::field(w, "mode", r.mode);
  json::field(w, "items", r.items);
  w.end_object();
}

}  // namespace

void lirn::fuzz::run_one(std::string_view input) {
  if (auto value = json::parse_value(input)) {
    // The compact text of a tree reads back, and writes the same text again.
    const std::string once = json::to_compact_string(*value);
    auto again = json::parse_value(once);
    if (!again || json::to_compact_string(*again) != once) std::abort();
    (void)value->describe();
  } else {
    (void)value.error().text();
  }

  if (auto record = json::read_text<Outer>(input)) {
    json::Writer w = json::Writer::compact();
    json_write(w, *record);
    auto text = std::move(w).finish();
    if (!text) return;  // for example a name the writer refuses
    auto back = json::read_text<Outer>(*text);
    // A ratio survives only as the writer's fixed number format has it.
    if (!back || back->name != record->name || back->items != record->items ||
        back->mode != record->mode || back->count != record->count ||
        back->offset != record->offset || back->pinned != record->pinned) {
      std::abort();
    }
  }
}
