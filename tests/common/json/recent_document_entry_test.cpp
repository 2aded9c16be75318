/*
 * Checks the reader for lists of recent documents against a second reader built from the generic
 * record framework. Each row is parsed into a value tree once and given to both, and both must
 * give the same outcome, down to the error text. An entry may be an array of path and name or an
 * object with those keys, and one list may mix the two forms.
 */
#include "common/json/recent_document_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "common/json/record.h"

namespace lirn::json {

// The same record through the generic framework, to check that both agree.
Status json_read(Source& s, RecentDocumentEntry& r) {
  // The order is part of the contract: it gives the positions in the array form, path first, and
  // it decides which missing field is reported, so {} names `path`.
  static const Member<RecentDocumentEntry> members[] = {member<&RecentDocumentEntry::path>("path"),
                                                        member<&RecentDocumentEntry::name>("name")};
  return read_record(s, "RecentDocumentEntry", members, r);
}

namespace {

TEST(RecentDocumentEntry, ListReader) {
  struct Row {
    const char* argument;
    const char* outcome;
  } rows[] = {
      {R"([["/a.md","a.md"],{"path":"/b.md","name":"b.md"}])", "ok"},
      {R"([])", "ok"},
      {R"([{"name":"b","path":"/b","pinned":true}])", "ok"},
      {R"([["/a.md"]])", "invalid length 1, expected struct RecentDocumentEntry with 2 elements"},
      {R"([[]])", "invalid length 0, expected struct RecentDocumentEntry with 2 elements"},
      {R"([["/a","a","x"]])", "invalid length 3, expected fewer elements in array"},
      {R"([[5,"a"]])", "invalid type: integer `5`, expected a string"},
      {R"([["/a",null]])", "invalid type: null, expected a string"},
      {R"([{"path":"/b"}])", "missing field `name`"},
      {R"([{"name":"b"}])", "missing field `path`"},
      {R"([{}])", "missing field `path`"},
      {R"([{"path":5,"name":"b"}])", "invalid type: integer `5`, expected a string"},
      // Members are walked in key order: name comes before path.
      {R"([{"path":5,"name":6}])", "invalid type: integer `6`, expected a string"},
      {R"([["/a","a"],"x"])", "invalid type: string \"x\", expected struct RecentDocumentEntry"},
      {R"([null])", "invalid type: null, expected struct RecentDocumentEntry"},
      {R"({"path":"/a","name":"a"})", "invalid type: map, expected a sequence"},
  };
  // The rows pin the exact error wording. Unknown keys such as "pinned" are accepted, while an
  // array entry must have exactly two elements.
  for (const Row& row : rows) {
    auto tree = parse_value(row.argument);
    ASSERT_TRUE(tree) << row.argument;
    auto list = deserialize_recent_documents(*tree);
    EXPECT_EQ(list ? std::string("ok") : list.error().text(), row.outcome) << row.argument;
    // A wording changed in only one of the two readers fails here or in the comparison above.
    auto generic = read_tree<std::vector<RecentDocumentEntry>>(*tree);
    EXPECT_EQ(generic ? std::string("ok") : generic.error().text(), row.outcome) << row.argument;
  }
  auto tree = parse_value(R"([["/a.md","a.md"],{"name":"b.md","path":"/b.md","pinned":true}])");
  auto list = deserialize_recent_documents(*tree);
  ASSERT_TRUE(list);
  // Compares the values as well: the array entry, and an object entry with its keys in the other
  // order and an unknown key, must both fill path and name correctly.
  EXPECT_EQ(*list, (std::vector<RecentDocumentEntry>{{"/a.md", "a.md"}, {"/b.md", "b.md"}}));
}

}  // namespace
}  // namespace lirn::json
