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
#include "common/json/record_write.h"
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

json::Status json_read(json::Source& s, Inner& r);
void json_write(json::Writer& w, const Inner& r);

// One member table each for reading and writing, as the stored records have.
constexpr json::Member<Inner> kInnerMembers[] = {
    json::read_write_member<&Inner::path>("path"),
    json::read_write_member<&Inner::stamp>("stamp", json::Presence::defaulted),
};

constexpr json::Member<Outer> kOuterMembers[] = {
    json::read_write_member<&Outer::name>("name"),
    json::read_write_member<&Outer::count>("count", json::Presence::optional),
    json::read_write_member<&Outer::offset>("offset", json::Presence::defaulted),
    json::read_write_member<&Outer::ratio>("ratio", json::Presence::defaulted),
    json::read_write_member<&Outer::pinned>("pinned", json::Presence::defaulted),
    json::read_write_member<&Outer::mode>("mode", json::Presence::defaulted),
    json::read_write_member<&Outer::items>("items", json::Presence::defaulted),
};

json::Status json_read(json::Source& s, Inner& r) {
  return json::read_record(s, "Inner", kInnerMembers, r);
}

json::Status json_read(json::Source& s, Outer& r) {
  return json::read_record(s, "Outer", kOuterMembers, r);
}

void json_write(json::Writer& w, const Inner& r) { json::write_record(w, kInnerMembers, r); }

void json_write(json::Writer& w, const Outer& r) { json::write_record(w, kOuterMembers, r); }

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
