/*
 * Drives writing from member tables and compares the compact text exactly. Note's single table
 * serves both json_read and json_write, so a written Note can be read back, while Reply's table
 * can only write and is used in slices.
 */
#include "common/json/record_write.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>

namespace lirn::json {
namespace {

struct Note {
  std::string name;
  std::optional<std::uint64_t> stamp;
  bool pinned = false;
};

constexpr Member<Note> kNoteMembers[] = {
    read_write_member<&Note::name>("name"),
    read_write_member<&Note::stamp>("stamp", Presence::optional),
    read_write_member<&Note::pinned>("pinned", Presence::defaulted),
};

Status json_read(Source& s, Note& r) { return read_record(s, "Note", kNoteMembers, r); }
void json_write(Writer& w, const Note& r) { write_record(w, kNoteMembers, r); }

struct Reply {
  std::string code;
  std::optional<std::string> detail;
};

constexpr Member<Reply> kReplyMembers[] = {
    write_member<&Reply::code>("code"),
    write_member<&Reply::detail>("detail"),
};

TEST(RecordWrite, OneTableWritesWhatItReads) {
  // The quotes inside the name must come out escaped, and the empty stamp must come out as null
  // rather than be left out.
  const Note note{"a \"b\"", std::nullopt, true};
  const std::string text = *to_compact(note);
  EXPECT_EQ(text, R"({"name":"a \"b\"","stamp":null,"pinned":true})");
  auto back = read_text<Note>(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->name, note.name);
  EXPECT_EQ(back->stamp, std::nullopt);
  EXPECT_TRUE(back->pinned);
}

TEST(RecordWrite, WriteOnlyMembersAndASliceInsideACallersObject) {
  Writer w = Writer::compact();
  const std::span<const Member<Reply>> members(kReplyMembers);
  w.begin_object();
  // This slice holds `code` alone, so the `x` in detail never reaches the output. The Writer keeps
  // the commas right across separate write_members and field calls.
  write_members(w, members.first(1), Reply{"gone", "x"});
  field(w, "between", 1u);
  write_members(w, members.subspan(1), Reply{"gone", std::nullopt});
  w.end_object();
  EXPECT_EQ(*std::move(w).finish(), R"({"code":"gone","between":1,"detail":null})");
}

}  // namespace
}  // namespace lirn::json
