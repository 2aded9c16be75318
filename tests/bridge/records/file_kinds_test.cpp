/*
 * Pins how the embedded JSON table of file kinds is parsed and how paths are matched against it.
 * The parser runs on the shipped text and on small literal tables, while path lookups answer from
 * one table shared by the process. The bridge helpers narrow that answer to a DocumentKind, so a
 * kind in the table may still be closed to the bridge.
 */
#include "common/file_kinds.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "bridge/records/document_kind.h"
#include "common/file_kinds_reader.h"

namespace lirn::bridge {
namespace {

TEST(FileKinds, ShippedTableParsesWithTheFiveKinds) {
  auto parsed = parse_file_kind_registry(embedded_file_kinds_json());
  ASSERT_TRUE(parsed) << parsed.error();
  std::vector<std::string> names;
  for (const auto& kind : parsed->kinds) names.push_back(kind.kind);
  EXPECT_EQ(names, (std::vector<std::string>{"markdown", "text", "csv", "json", "jsonl"}));
  // Relies on the order checked above: index 1 is text, index 0 is markdown.
  EXPECT_FALSE(parsed->kinds[1].bridge);
  EXPECT_FALSE(parsed->kinds[0].showExtension);
}

TEST(FileKinds, LookupTable) {
  // An empty kind stands for a null entry. The last extension decides: archive.tar.md is markdown,
  // notes.md.bak is nothing. The name .md has no extension, while ..md has the stem "." and the
  // extension md.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Plan.MD", "markdown"},
      {"/a/plan.Md", "markdown"},
      {"data.TSV", "csv"},
      {"events.ndjson", "jsonl"},
      {"readme.txt", "text"},
      {"archive.tar.md", "markdown"},
      {"/x/ideas.md/", "markdown"},
      {"..md", "markdown"},
      {"notes.md.bak", ""},
      {".md", ""},
      {"README", ""},
      {"notes.", ""},
      {"..", ""},
      {"a/..", ""},
      {"", ""},
      {"x.\xC3\x89", ""},
      {"x.M\xC3\x89", ""},
      {"x.m\xff", ""},
  };
  for (const auto& [path, kind] : cases) {
    const FileKind* entry = file_kind_for_path(path);
    EXPECT_EQ(entry ? entry->kind : "", kind) << path;
  }
  EXPECT_EQ(bridge_document_kind_for_path("a.tsv"), DocumentKind::csv);
  // The table does hold txt, but with its bridge flag false.
  EXPECT_EQ(bridge_document_kind_for_path("a.txt"), std::nullopt);
  EXPECT_EQ(document_kind_from_string_content("jsonl"), DocumentKind::jsonl);
  EXPECT_EQ(document_kind_from_string_content("Markdown").error(),
            "unknown variant `Markdown`, expected one of `markdown`, `csv`, `json`, `jsonl`");
}

TEST(FileKinds, TableReaderRules) {
  // An empty error means the text must parse. Structs may come as positional arrays, and unknown
  // fields are skipped.
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"([[["markdown",["md"],true,true,false]]])", ""},
      {R"({"$comment":"x","kinds":[{"kind":"k","extensions":[],"enabled":true,"bridge":false,"showExtension":true,"more":1}]})",
       ""},
      {R"({"kinds":[{"kind":"k","extensions":[],"enabled":null,"bridge":false,"showExtension":true}]})",
       "expected a boolean"},
      {R"({"kinds":[],"kinds":[]})", "duplicate field `kinds`"},
      {R"({"kinds":[["k",[],true,true]]})", "expected struct FileKind with 5 elements"},
      {R"({})", "missing field `kinds`"},
      {R"(1)", "expected struct Registry"},
  };
  for (const auto& [text, error] : cases) {
    auto parsed = parse_file_kind_registry(text);
    if (error.empty()) {
      EXPECT_TRUE(parsed) << text << ": " << parsed.error();
    } else {
      ASSERT_FALSE(parsed) << text;
      EXPECT_NE(parsed.error().find(error), std::string::npos) << parsed.error();
    }
  }
}

TEST(FileKinds, ConcurrentFirstLookupsShareOneTable) {
  std::vector<const FileKind*> seen(16);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = file_kind_for_path("x.json"); });
  }
  for (auto& t : threads) t.join();
  // Sixteen null results would also collapse to one element, hence the null check that follows.
  EXPECT_EQ(std::set<const FileKind*>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_NE(seen[0], nullptr);
}

}  // namespace
}  // namespace lirn::bridge
