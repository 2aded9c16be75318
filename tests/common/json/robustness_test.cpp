/*
 * Feeds one dense document, and then damaged forms of it, to the typed reader and to the tree
 * parser. The text is read whole first, then cut at each shorter length, then changed one byte at
 * a time. Cut texts must be refused, while changed texts may go either way, so their results are
 * dropped.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json/record.h"

namespace lirn::json {
namespace {

enum class Kind { markdown, csv };
constexpr std::array<EnumText<Kind>, 2> json_enum_texts(Kind) {
  return {{{"markdown", Kind::markdown}, {"csv", Kind::csv}}};
}

struct Item {
  std::string path;
  unsigned __int128 last_used = 0;
  std::optional<std::uint64_t> updated_at;
  Kind kind = Kind::markdown;
  bool flag = false;
  std::vector<std::string> tags;
};

Status json_read(Source& s, Item& r) {
  static const Member<Item> members[] = {
      member<&Item::path>("path"),
      member<&Item::last_used>("lastUsedUnixMs"),
      member<&Item::updated_at>("updatedAt", Presence::optional),
      member<&Item::kind>("kind"),
      member<&Item::flag>("flag", Presence::defaulted),
      member<&Item::tags>("tags", Presence::defaulted),
  };
  return read_record(s, "Item", members, r);
}

// Mixes escapes, a surrogate pair, the largest 128-bit value, both enum forms and an unknown
// member `x`. The second item is an array matched by member order: path `/m`, last_used 0,
// updated_at 7, kind markdown, with flag and tags left at their defaults.
const std::string kDocument =
    "[{\"path\":\"/"
    "n\\u00e9\\ud83d\\ude00\\t.md\",\"lastUsedUnixMs\":340282366920938463463374607431768211455,"
    "\"updatedAt\":null,\"kind\":{\"csv\":null},\"x\":[1.5e3,-0,true,{\"y\":\"z\"}],\"tags\":["
    "\"a\",\"b\"]},"
    "[\"/m\",0,7,\"markdown\"]]";

// Cutting a valid text anywhere or breaking any byte must give an error (or
// a value), never a crash or a hang.
TEST(JsonRobustness, TruncatedAndMutatedInputs) {
  ASSERT_TRUE(read_text<std::vector<Item>>(kDocument));
  ASSERT_TRUE(parse_value(kDocument));
  for (std::size_t n = 0; n < kDocument.size(); ++n) {
    // No shorter prefix closes the outer `[`, so none can be valid.
    std::string_view prefix(kDocument.data(), n);
    auto items = read_text<std::vector<Item>>(prefix);
    EXPECT_FALSE(items) << n;
    if (!items) {
      EXPECT_TRUE(items.error().has_position);
    }
    EXPECT_FALSE(parse_value(prefix)) << n;
  }
  const char replacements[] = {'\0', '"', '\\', '[', ']', '{', '}', ',',
                               ':',  '-', '0',  'e', '.', 'n', ' ', '\x80'};
  for (std::size_t i = 0; i < kDocument.size(); ++i) {
    for (char c : replacements) {
      std::string mutated = kDocument;
      mutated[i] = c;
      (void)read_text<std::vector<Item>>(mutated);
      auto tree = parse_value(mutated);
      // Some replacements leave the text valid, so the tree reader gets just the ones that still
      // parse.
      if (tree) (void)read_tree<std::vector<Item>>(*tree);
    }
  }
}

}  // namespace
}  // namespace lirn::json
