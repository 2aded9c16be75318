// Wiki-link extraction, note keys and the backlinks query.
#include "workspace_index/links.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "workspace_index/store.h"

namespace lirn::workspace_index::test {
namespace {

// Renders each link as line:key, with lines counted from 1, so a table row can state both in one
// string.
std::vector<std::string> keys(std::string_view body) {
  std::vector<std::string> out;
  for (auto& l : extract_wikilinks(body))
    out.push_back(std::to_string(l.line_no) + ":" + l.target_key);
  return out;
}

TEST(ExtractWikilinks, Table) {
  // A key repeated on one line counts once, but again on another line. The alias after | is
  // dropped, while a heading or folder stays part of the key. A second [[ before the first is
  // closed voids the link, and backticks do not hide one.
  struct Case {
    const char* body;
    std::vector<std::string> links;
  } cases[] = {
      {"[[Project Plan|the plan]] and [[ project plan ]]", {"1:project plan"}},
      {"[[A]] [[B]]", {"1:a", "1:b"}},
      {"x\n\n[[T]]\n\n\n\n[[T]]", {"3:t", "7:t"}},
      {"[[]] [[|alias]] [[  ]]", {}},
      {"[[open and later [[x]]", {}},
      {"[[Note#Heading]] [[folder/Note]] ![[Embed]]",
       {"1:note#heading", "1:folder/note", "1:embed"}},
      {"a\r\n[[X]]\r\nb\r\n[[Y]]", {"2:x", "4:y"}},
      {"[[ÄRGER]] [[ΟΔΟΣ]]", {"1:ärger", "1:οδος"}},
      {"`[[code]]` [text](link.md) [[unclosed", {"1:code"}},
  };
  for (const auto& c : cases) EXPECT_EQ(keys(c.body), c.links) << c.body;
}

TEST(ExtractWikilinks, LimitsAndLineText) {
  std::string many;
  for (int i = 0; i < 2500; ++i) many += "[[n" + std::to_string(i) + "]]\n";
  auto links = extract_wikilinks(many);
  ASSERT_EQ(links.size(), 2000u);
  // Numbering starts at 0, so the 2000th link is n1999.
  EXPECT_EQ(links.back().target_key, "n1999");

  // 600 characters, two bytes each: cut at the 500th character, not byte.
  std::string line = "  [[x]]" + std::string();
  for (int i = 0; i < 600; ++i) line += "é";
  auto one = extract_wikilinks(line + "  ");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_TRUE(one[0].line_text.starts_with("[[x]]"));
  // Leading spaces are trimmed before the cut: [[x]] takes 5 of the 500 characters and leaves 495
  // two-byte ones, 995 bytes in all.
  EXPECT_EQ(one[0].line_text.size(), 5u + 495u * 2u);
}

TEST(NoteKey, Stems) {
  // Only the last extension goes, a leading dot does not start one, and a backslash is not a
  // separator.
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"notes/Plan.final.md", "plan.final"}, {"notes/.hidden", ".hidden"}, {"README", "readme"},
      {"a/ Spaced .md", "spaced"},           {"dir.v2/Note.md", "note"},   {"a\\B.md", "a\\b"}};
  for (const auto& c : cases) EXPECT_EQ(note_key(c.path), c.key) << c.path;
}

TEST(QueryBacklinks, OrderedByDocumentThenLineWithoutSelfLinks) {
  IndexFixture fx;
  auto file = fx.cache / "workspace-index" / "l.db";
  fs::create_directories(file.parent_path());
  auto db = std::move(open_index_schema(file, "/root").value().writer);
  auto put = [&](const char* rel, const char* body) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole string.
    auto name = std::string(rel).substr(std::string(rel).rfind('/') + 1);
    ASSERT_TRUE(upsert_document(db, {1, rel, name, body, 1}));
  };
  put("z/first.md", "x\n  see [[Plan]] here  \n[[plan|alias]] again");
  put("plan.md", "self [[Plan]]");
  put("a/second.md", "[[Plan#Goals]]\n[[PLAN]]");
  put("other/plan.md", "[[plan]] from the twin");

  auto reader = open_reader(file).value();
  auto links = query_backlinks(reader, "/w", "plan.md", 100).value();
  // Documents come in the order they were put, not by path: z before a. [[Plan#Goals]] is missing
  // because its key is plan#goals.
  EXPECT_EQ(links, (std::vector<Backlink>{{"/w/z/first.md", "see [[Plan]] here"},
                                          {"/w/z/first.md", "[[plan|alias]] again"},
                                          {"/w/a/second.md", "[[PLAN]]"},
                                          {"/w/other/plan.md", "[[plan]] from the twin"}}));
  EXPECT_EQ(query_backlinks(reader, "/w", "plan.md", 1).value().size(), 1u);
  EXPECT_EQ(query_backlinks(reader, "/w", "plan.md", 0).value().size(), 0u);
  // The twin note shares the key and lists plan.md's self link.
  EXPECT_EQ(query_backlinks(reader, "/w", "other/plan.md", 100).value().size(), 4u);
}

}  // namespace
}  // namespace lirn::workspace_index::test
