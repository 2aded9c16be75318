/*
 * Defines small record types with json_read and json_write functions and uses them to pin the
 * behaviour of the record framework. A record's json_read holds a static table of members and
 * hands it to read_record, which serves both JSON text and an already parsed value tree. Most
 * tests read the same text through both routes and compare the outcome with a fixed string,
 * because the two may differ in wording and only text errors carry a position. The last test goes
 * below the records and drives a TextSource element by element.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/json/field.h"
#include "common/json/record.h"

namespace lirn::json {
namespace {

enum class Mode { picker, workspace, documents };
// The unnamed parameter is never read; it only selects the overload that belongs to the enum.
constexpr std::array<EnumText<Mode>, 3> json_enum_texts(Mode) {
  return {
      {{"picker", Mode::picker}, {"workspace", Mode::workspace}, {"documents", Mode::documents}}};
}

struct Inner {
  std::string path;
  friend bool operator==(const Inner&, const Inner&) = default;
};

struct Outer {
  std::string name;
  std::optional<std::uint64_t> updated_at;
  bool pinned = false;
  Mode mode = Mode::picker;
  Inner inner;
  std::vector<std::string> tags;
};

Status json_read(Source& s, Inner& r) {
  static const Member<Inner> members[] = {member<&Inner::path>("path")};
  return read_record(s, "Inner", members, r);
}

Status json_read(Source& s, Outer& r) {
  // Table order gives the positions in the array form. A member without a Presence is required, an
  // optional one may be absent or null, and a defaulted one may be absent but not null.
  static const Member<Outer> members[] = {
      member<&Outer::name>("name"),
      member<&Outer::updated_at>("updatedAt", Presence::optional),
      member<&Outer::pinned>("pinned", Presence::defaulted),
      member<&Outer::mode>("mode"),
      member<&Outer::inner>("inner"),
      member<&Outer::tags>("tags", Presence::defaulted),
  };
  return read_record(s, "Outer", members, r);
}

void json_write(Writer& w, const Inner& r) {
  w.begin_object();
  field(w, "path", r.path);
  w.end_object();
}

// Writes every member, also those a reader would accept as absent: an empty optional becomes null
// and an empty vector []. The names must match the table in json_read, or written text would not
// read back.
void json_write(Writer& w, const Outer& r) {
  w.begin_object();
  field(w, "name", r.name);
  field(w, "updatedAt", r.updated_at);
  field(w, "pinned", r.pinned);
  field(w, "mode", r.mode);
  field(w, "inner", r.inner);
  field(w, "tags", r.tags);
  w.end_object();
}

TEST(JsonRecord, WorkedExampleReadsBothSourcesAndWrites) {
  // Leaves out updatedAt, pinned and tags and adds an unknown key with nested content, so one
  // input covers optional, defaulted and skipped members.
  const char* text =
      R"({"name":"n","mode":"workspace","inner":{"path":"/p"},"extra":[1,{"a":null}]})";
  auto a = read_text<Outer>(text);
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_EQ(a->name, "n");
  EXPECT_EQ(a->mode, Mode::workspace);
  EXPECT_EQ(a->inner.path, "/p");
  auto tree = parse_value(text);
  ASSERT_TRUE(tree) << tree.error().text();
  auto b = read_tree<Outer>(*tree);
  ASSERT_TRUE(b) << b.error().text();
  EXPECT_EQ(b->inner, a->inner);
  // The skipped "extra" is not written back, and the absent members appear with their default
  // values in the order of json_write.
  EXPECT_EQ(
      *to_compact(*a),
      R"({"name":"n","updatedAt":null,"pinned":false,"mode":"workspace","inner":{"path":"/p"},"tags":[]})");
}

enum class InstallState { notInstalled, installed, notDetected, repairRequired, disabled };
// The order of this list is visible to users of the reader: the "unknown variant" message names
// the texts in this order.
constexpr std::array<EnumText<InstallState>, 5> json_enum_texts(InstallState) {
  return {{{"notInstalled", InstallState::notInstalled},
           {"installed", InstallState::installed},
           {"notDetected", InstallState::notDetected},
           {"repairRequired", InstallState::repairRequired},
           {"disabled", InstallState::disabled}}};
}

struct InstallRecord {
  InstallState state = InstallState::notInstalled;
  std::optional<std::string> path;
  std::optional<std::string> installed_version;
  std::optional<std::uint64_t> updated_at;
  std::optional<std::string> message;
};

Status json_read(Source& s, InstallRecord& r) {
  // Four of the five members are optional, yet in the array form each position must still be
  // present, if only as null: ["installed"] is refused with length 1.
  static const Member<InstallRecord> members[] = {
      member<&InstallRecord::state>("state"),
      member<&InstallRecord::path>("path", Presence::optional),
      member<&InstallRecord::installed_version>("installedVersion", Presence::optional),
      member<&InstallRecord::updated_at>("updatedAt", Presence::optional),
      member<&InstallRecord::message>("message", Presence::optional),
  };
  return read_record(s, "InstallRecord", members, r);
}

// Defaulted members in the middle and at the end, and a nested record whose
// default is not its initialiser.
struct Settings {
  std::uint32_t version = 0;
  bool enabled = false;
  bool migrated = false;
  bool seen = false;
  InstallRecord login;
  std::vector<InstallRecord> clients;
};

Status json_read(Source& s, Settings& r) {
  // `login` is entered by hand with its own read function and its own default function. The
  // default sets a message, so a test can tell a default that really ran from a freshly
  // constructed InstallRecord.
  static const Member<Settings> members[] = {
      member<&Settings::version>("version"),
      member<&Settings::enabled>("enabled"),
      member<&Settings::migrated>("migrated", Presence::defaulted),
      member<&Settings::seen>("seen"),
      Member<Settings>{"login", Presence::defaulted,
                       [](Source& src, Settings& out) { return read_value(src, out.login); },
                       [](Settings& out) { out.login.message = "default"; }},
      member<&Settings::clients>("clients", Presence::defaulted),
  };
  return read_record(s, "Settings", members, r);
}

// Reads `text` as T from the text itself and from its value tree; returns
// both outcomes ("ok" or the error text).
template <class T>
std::pair<std::string, std::string> both(std::string_view text) {
  auto from_text = read_text<T>(text);
  auto tree = parse_value(text);
  std::string tree_outcome;
  // A text that does not parse never reaches the record reader; the prefix keeps such a failure
  // apart from one raised while reading the tree.
  if (!tree) {
    tree_outcome = "unparsable: " + tree.error().text();
  } else {
    auto from_tree = read_tree<T>(*tree);
    tree_outcome = from_tree ? "ok" : from_tree.error().text();
  }
  return {from_text ? "ok" : from_text.error().text(), tree_outcome};
}

struct FormRow {
  // The text as input, then the expected outcome from the text and from the tree. They are
  // separate because a tree keeps no line or column.
  const char* text;
  const char* from_text;
  const char* from_tree;
};

TEST(JsonRecord, ObjectAndArrayFormsOverBothSources) {
  // Columns count from 1. With six elements the fifth null ends at column 32, the comma is at 33,
  // and the unexpected sixth starts at 34, where the text reader stops. The tree already knows its
  // size and reports length 6 instead. Syntax errors and repeated keys show up on the tree side as
  // "unparsable", since parse_value refuses them first. An enum is accepted both as a string and
  // as an object with one key and null.
  const FormRow rows[] = {
      {R"({"state":"installed"})", "ok", "ok"},
      {R"({"path":null,"state":"installed","extra":{"deep":[1,{"x":null}]},"Path":5})", "ok", "ok"},
      // A repeated unknown key is skipped in text; a value tree never holds one.
      {R"({"state":"installed","extra":1,"extra":2})", "ok",
       "unparsable: duplicate field `extra` at line 1 column 38"},
      {R"(["installed",null,null,null,null])", "ok", "ok"},
      {R"(["installed"])",
       "invalid length 1, expected struct InstallRecord with 5 elements at line 1 column 13",
       "invalid length 1, expected struct InstallRecord with 5 elements"},
      {R"([])",
       "invalid length 0, expected struct InstallRecord with 5 elements at line 1 column 2",
       "invalid length 0, expected struct InstallRecord with 5 elements"},
      {R"(["installed",null,null,null,null,null])", "trailing characters at line 1 column 34",
       "invalid length 6, expected fewer elements in array"},
      {R"(["installed",null,null,null,null,])", "trailing comma at line 1 column 34",
       "unparsable: trailing comma at line 1 column 34"},
      {R"({"state":"installed","state":"installed"})",
       "duplicate field `state` at line 1 column 28",
       "unparsable: duplicate field `state` at line 1 column 28"},
      {R"({"path":"x"})", "missing field `state` at line 1 column 12", "missing field `state`"},
      {R"({"state":"installed","path":5})",
       "invalid type: integer `5`, expected a string at line 1 column 29",
       "invalid type: integer `5`, expected a string"},
      {R"({"state":"Installed"})",
       "unknown variant `Installed`, expected one of `notInstalled`, `installed`, `notDetected`, "
       "`repairRequired`, "
       "`disabled` at line 1 column 20",
       "unknown variant `Installed`, expected one of `notInstalled`, `installed`, `notDetected`, "
       "`repairRequired`, "
       "`disabled`"},
      {R"("x")", "invalid type: string \"x\", expected struct InstallRecord at line 1 column 3",
       "invalid type: string \"x\", expected struct InstallRecord"},
      {R"(null)", "invalid type: null, expected struct InstallRecord at line 1 column 4",
       "invalid type: null, expected struct InstallRecord"},
      {R"({"state":"installed","extra":[1,}})", "expected value at line 1 column 33",
       "unparsable: expected value at line 1 column 33"},
      {R"({"state":{"installed":null}})", "ok", "ok"},
      {R"({"state":{"installed":null,"x":null}})", "expected value at line 1 column 26",
       "invalid value: map, expected map with a single key"},
      {R"({"state":5})", "expected value at line 1 column 10",
       "invalid type: integer `5`, expected string or map"},
      {R"({"state":{"installed":1}})",
       "invalid type: integer `1`, expected unit at line 1 column 23",
       "invalid type: integer `1`, expected unit"},
      {R"({"state":"installed","updatedAt":-1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 35",
       "invalid value: integer `-1`, expected u64"},
  };
  for (const FormRow& row : rows) {
    auto [text, tree] = both<InstallRecord>(row.text);
    EXPECT_EQ(text, row.from_text) << row.text;
    EXPECT_EQ(tree, row.from_tree) << row.text;
  }
}

TEST(JsonRecord, DefaultsAndPositionsInArrayForm) {
  // The rows show that a default stands in only for an absent member: null for `migrated`, `login`
  // or `clients` is an error. When several required members are missing, the first in table order
  // is named, so {"seen":true} reports `version` and not `enabled`.
  const FormRow rows[] = {
      {R"([1,true,false,true])", "ok", "ok"},
      // The defaulted third member is cut off; the fourth is required and
      // the error names its position.
      {R"([1,true])",
       "invalid length 3, expected struct Settings with 6 elements at line 1 column 8",
       "invalid length 3, expected struct Settings with 6 elements"},
      {R"({"version":1,"enabled":true})", "missing field `seen` at line 1 column 28",
       "missing field `seen`"},
      {R"({"seen":true})", "missing field `version` at line 1 column 13",
       "missing field `version`"},
      {R"({"version":1,"enabled":true,"seen":true,"clients":null})",
       "invalid type: null, expected a sequence at line 1 column 54",
       "invalid type: null, expected a sequence"},
      {R"({"version":1,"enabled":true,"seen":true,"login":null})",
       "invalid type: null, expected struct InstallRecord at line 1 column 52",
       "invalid type: null, expected struct InstallRecord"},
      {R"({"version":1,"enabled":true,"seen":true,"clients":[{"state":"installed"},{"state":"x"}]})",
       "unknown variant `x`, expected one of `notInstalled`, `installed`, `notDetected`, "
       "`repairRequired`, "
       "`disabled` at line 1 column 85",
       "unknown variant `x`, expected one of `notInstalled`, `installed`, `notDetected`, "
       "`repairRequired`, "
       "`disabled`"},
      {R"({"version":1,"enabled":true,"seen":true,"migrated":null})",
       "invalid type: null, expected a boolean at line 1 column 55",
       "invalid type: null, expected a boolean"},
  };
  for (const FormRow& row : rows) {
    auto [text, tree] = both<Settings>(row.text);
    EXPECT_EQ(text, row.from_text) << row.text;
    EXPECT_EQ(tree, row.from_tree) << row.text;
  }
  // Four elements fill version, enabled, migrated and seen. The array may stop there because the
  // remaining two members, login and clients, are defaulted.
  auto short_form = read_text<Settings>(R"([7,true,true,false])");
  ASSERT_TRUE(short_form);
  EXPECT_EQ(short_form->version, 7u);
  EXPECT_TRUE(short_form->migrated);
  // Comes from the default function in the table; the initialiser alone would leave the message
  // empty.
  EXPECT_EQ(short_form->login.message, "default");
  EXPECT_TRUE(short_form->clients.empty());
  // Keys come in a different order from the table, and the single client uses the array form
  // inside an object, so the two forms can be nested.
  auto object_form = read_text<Settings>(
      R"({"clients":[["installed","/p",null,3,null]],"seen":true,"enabled":false,"version":2})");
  ASSERT_TRUE(object_form) << object_form.error().text();
  EXPECT_FALSE(object_form->migrated);
  EXPECT_EQ(object_form->login.message, "default");
  // Asserted, not just expected, because the lines below index the first client.
  ASSERT_EQ(object_form->clients.size(), 1u);
  EXPECT_EQ(object_form->clients[0].path, "/p");
  EXPECT_EQ(object_form->clients[0].updated_at, 3u);
}

TEST(JsonRecord, OneMemberRecordCountsInSingular) {
  // The other records here have five or six members, so only this one can show "1 element" without
  // the plural s.
  auto r = read_text<Inner>("[]");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "invalid length 0, expected struct Inner with 1 element at line 1 column 2");
}

TEST(JsonRecord, ArrayElementReaders) {
  // The first number is 2^128 - 1, the largest unsigned 128-bit value, which would not fit a
  // 64-bit path.
  TextSource s(R"([340282366920938463463374607431768211455, null, "t"])");
  ASSERT_TRUE(s.begin_list());
  auto a = next_seq_element_u128(s);
  // Two layers are checked: the outer one says whether reading succeeded, the inner one whether
  // the array still had an element.
  ASSERT_TRUE(a && *a);
  EXPECT_EQ(**a, ~static_cast<unsigned __int128>(0));
  auto b = next_seq_element_opt_u64(s);
  ASSERT_TRUE(b && *b);
  // For optional elements there is a third layer: **b is empty because the element was null,
  // whereas an empty *b would mean that the array had ended.
  EXPECT_FALSE(**b);
  auto c = next_seq_element_opt_text(s);
  ASSERT_TRUE(c && *c);
  EXPECT_EQ(**c, "t");
  auto d = next_seq_element_opt_string(s);
  ASSERT_TRUE(d);
  EXPECT_FALSE(*d);  // the array has ended
  // Running out of elements does not close the list; the reader still has to call end_array, and
  // then finish for the end of the text.
  EXPECT_TRUE(s.end_array());
  EXPECT_TRUE(s.finish());
}

}  // namespace
}  // namespace lirn::json
