/*
 * Checks the Value tree that parse_value builds: which kind a number gets, how values describe
 * themselves in errors, how they are written back, and how read_tree turns them into typed fields.
 * A text is parsed first, then its tree is inspected, written or read. Some cases build a Value
 * directly to test read_tree without any text.
 */
#include "common/json/value.h"

#include <gtest/gtest.h>

#include <string>

#include "common/json/field.h"
#include "common/json/record.h"

namespace lirn::json {
namespace {

TEST(JsonValue, NumbersKeepTheirKind) {
  // An integer up to 2^64-1 is kept as u64, and a negative one down to -2^63 as i64. One step past
  // either end it becomes f64 and loses digits. -0 is f64 too, which keeps its sign, and 1.0 stays
  // f64 although it is whole.
  struct Row {
    const char* text;
    Value::Kind kind;
    const char* described;
  } rows[] = {
      {"5", Value::Kind::u64, "integer `5`"},
      {"18446744073709551615", Value::Kind::u64, "integer `18446744073709551615`"},
      {"18446744073709551616", Value::Kind::f64, "floating point `1.8446744073709552e19`"},
      {"-5", Value::Kind::i64, "integer `-5`"},
      {"-9223372036854775808", Value::Kind::i64, "integer `-9223372036854775808`"},
      {"-9223372036854775809", Value::Kind::f64, "floating point `-9.223372036854776e18`"},
      {"-0", Value::Kind::f64, "floating point `-0.0`"},
      {"1.0", Value::Kind::f64, "floating point `1.0`"},
      {"2.5E+300", Value::Kind::f64, "floating point `2.5e300`"},
      {"true", Value::Kind::boolean, "boolean `true`"},
      {"null", Value::Kind::null, "null"},
      {R"("a\"\n\u0001é")", Value::Kind::string, R"(string "a\"\n\u{1}é")"},
      {"[]", Value::Kind::array, "sequence"},
      {"{}", Value::Kind::object, "map"},
  };
  for (const Row& row : rows) {
    auto v = parse_value(row.text);
    ASSERT_TRUE(v) << row.text << ": " << v.error().text();
    EXPECT_EQ(v->kind(), row.kind) << row.text;
    EXPECT_EQ(v->describe(), row.described) << row.text;
  }
}

TEST(JsonValue, ObjectsAreKeyOrderedAndWriteBackCompactly) {
  auto v = parse_value(R"( {"b": [1, -2, 1.5, true, null, "x\t"], "a": {}, "A": {"z": 1e16}} )");
  ASSERT_TRUE(v) << v.error().text();
  // Keys come out in byte order, not input order, so `A` precedes `a`. Numbers keep their kind:
  // 1e16 is written with an exponent, not as an integer.
  EXPECT_EQ(to_compact_string(*v), R"({"A":{"z":1e+16},"a":{},"b":[1,-2,1.5,true,null,"x\t"]})");
  ASSERT_NE(v->find("b"), nullptr);
  EXPECT_EQ(v->find("b")->if_array()->size(), 6u);
  EXPECT_EQ(v->find("missing"), nullptr);
  auto again = parse_value(to_compact_string(*v));
  ASSERT_TRUE(again);
  // Equality after a second parse shows that writing lost neither values nor number kinds.
  EXPECT_EQ(*again, *v);
}

TEST(JsonValue, DuplicateKeysAreRefusedAtAnyDepth) {
  // The second text hides the repeat in an object within an object within a list. Just the message
  // is compared, as the two positions differ.
  for (const char* text : {R"({"a":1,"a":1})", R"([{"k":{"a":[],"a":[]}}])"}) {
    auto v = parse_value(text);
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error().message, "duplicate field `a`");
  }
}

TEST(JsonValue, TreeNumbersForUnsignedFields) {
  struct Row {
    Value value;
    const char* u16;
  } rows[] = {
      {Value(std::uint64_t{65535}), "ok"},
      {Value(std::uint64_t{65536}), "invalid value: integer `65536`, expected u16"},
      {Value(std::int64_t{-1}), "invalid value: integer `-1`, expected u16"},
      {Value(2.5), "invalid type: floating point `2.5`, expected u16"},
      {Value("8080"), "invalid type: string \"8080\", expected u16"},
      {Value(), "invalid type: null, expected u16"},
  };
  // These messages carry no line or column, because a tree doesn't come with a position.
  for (const Row& row : rows) {
    auto r = read_tree<std::uint16_t>(row.value);
    EXPECT_EQ(r ? std::string("ok") : r.error().text(), row.u16);
  }
  // From a tree, -5 is already an integer, so it fails as an invalid value. The text reader calls
  // the same number out of range.
  auto big = read_tree<unsigned __int128>(Value(std::int64_t{-5}));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text(), "invalid value: integer `-5`, expected u128");
  // The largest u64 must widen unchanged, without passing through floating point.
  EXPECT_EQ(*read_tree<unsigned __int128>(Value(~std::uint64_t{0})), ~std::uint64_t{0});
}

}  // namespace
}  // namespace lirn::json
