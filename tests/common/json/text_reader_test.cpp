/*
 * Pins down the text reader's results, its exact error wording and the line and column it reports.
 * Most typed cases wrap the value in a Holder, and check_rows passes each row through outcome,
 * which turns success into "ok" and failure into the full error text. Cases about plain syntax go
 * through parse_value instead. Since "ok" says nothing about the value read, separate checks
 * compare decoded values where that matters.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/record.h"

namespace lirn::json {
namespace {

// A one-member record, to read each member kind in its place inside an object.
template <class T>
struct Holder {
  T v{};
};

// Each T gets its own static table. The member is required, so in a Holder text the value starts
// at column 6 when written as `{"v":` without blanks, which is the base for the columns expected
// below.
template <class T>
Status json_read(Source& s, Holder<T>& r) {
  static const Member<Holder<T>> members[] = {member<&Holder<T>::v>("v")};
  return read_record(s, "Holder", members, r);
}

enum class Owner { app, backgroundHelper, appOpenCompatibility };
constexpr std::array<EnumText<Owner>, 3> json_enum_texts(Owner) {
  return {{{"app", Owner::app},
           {"backgroundHelper", Owner::backgroundHelper},
           {"appOpenCompatibility", Owner::appOpenCompatibility}}};
}

enum class Paper { a4, letter };
constexpr std::array<EnumText<Paper>, 2> json_enum_texts(Paper) {
  return {{{"a4", Paper::a4}, {"letter", Paper::letter}}};
}

enum class Mode { noPortHttp, hostAlias, directLoopback };
// The array size counts texts, not enumerators: `noPortHttp` and `noPortHttps` both read as
// Mode::noPortHttp. Error messages list the texts in this order, the second spelling included.
constexpr std::array<EnumText<Mode>, 4> json_enum_texts(Mode) {
  return {{{"noPortHttp", Mode::noPortHttp},
           {"noPortHttps", Mode::noPortHttp},
           {"hostAlias", Mode::hostAlias},
           {"directLoopback", Mode::directLoopback}}};
}

enum class Single { only };
constexpr std::array<EnumText<Single>, 1> json_enum_texts(Single) {
  return {{{"only", Single::only}}};
}

// The error text of reading Holder<T> from `text`, or "ok".
template <class T>
std::string outcome(std::string_view text) {
  auto r = read_text<Holder<T>>(text);
  return r ? "ok" : r.error().text();
}

struct Row {
  const char* text;
  const char* outcome;
};

template <class T>
void check_rows(std::initializer_list<Row> rows) {
  for (const Row& row : rows) EXPECT_EQ(outcome<T>(row.text), row.outcome) << row.text;
}

TEST(JsonTextReader, SixteenAndThirtyTwoBitFields) {
  // For a wrong scalar the column is that of its last byte: 65536 fills columns 6 to 10, so the
  // error is at 10. A list or map is refused before it is entered, which leaves column 5, the
  // colon. A number with a fraction or exponent is refused even when whole, as with 8080.0 and
  // 1e3, and -0 counts as floating point.
  check_rows<std::uint16_t>({
      {R"({"v":65535})", "ok"},
      {R"({"v":0})", "ok"},
      {R"({"v":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 10"},
      {R"({"v":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 7"},
      {R"({"v":8080.0})",
       "invalid type: floating point `8080.0`, expected u16 at line 1 column 11"},
      {R"({"v":1e3})", "invalid type: floating point `1000.0`, expected u16 at line 1 column 8"},
      {R"({"v":-0})", "invalid type: floating point `-0.0`, expected u16 at line 1 column 7"},
      {R"({"v":"8080"})", "invalid type: string \"8080\", expected u16 at line 1 column 11"},
      {R"({"v":null})", "invalid type: null, expected u16 at line 1 column 9"},
      {R"({"v":true})", "invalid type: boolean `true`, expected u16 at line 1 column 9"},
      {R"({"v":[1]})", "invalid type: sequence, expected u16 at line 1 column 5"},
      {R"({"v":{}})", "invalid type: map, expected u16 at line 1 column 5"},
      {R"({"v":01})", "invalid number at line 1 column 7"},
      {R"({"v":1.})", "invalid number at line 1 column 8"},
  });
  check_rows<std::uint32_t>({
      {R"({"v":4294967295})", "ok"},
      {R"({"v":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 15"},
  });
}

TEST(JsonTextReader, SixtyFourBitFields) {
  // 2^64 no longer fits an integer, so it becomes floating point and fails by type. -2^63 still
  // fits a signed 64-bit integer, so it stays one and fails by value.
  check_rows<std::uint64_t>({
      {R"({"v":18446744073709551615})", "ok"},
      {R"({"v":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 25"},
      {R"({"v":-9223372036854775808})",
       "invalid value: integer `-9223372036854775808`, expected u64 at line 1 column 25"},
  });
  // The messages name the inner type, u64, not the optional. After an `n` the reader is committed
  // to null, so `nul}` fails at the brace in column 9 and is not tried as a number.
  check_rows<std::optional<std::uint64_t>>({
      {R"({"v":null})", "ok"},
      {R"({"v":5})", "ok"},
      {R"({"v":"5"})", "invalid type: string \"5\", expected u64 at line 1 column 8"},
      {R"({"v":nul})", "expected ident at line 1 column 9"},
  });
}

TEST(JsonTextReader, SignedFields) {
  check_rows<std::int32_t>({
      {R"({"v":-2147483648})", "ok"},
      {R"({"v":2147483647})", "ok"},
      {R"({"v":2147483648})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 15"},
      {R"({"v":-2147483649})",
       "invalid value: integer `-2147483649`, expected i32 at line 1 column 16"},
      {R"({"v":2.5})", "invalid type: floating point `2.5`, expected i32 at line 1 column 8"},
  });
  // 2^63 is one above the i64 maximum but is still held as an unsigned integer, so the error is
  // about the value, not the type.
  check_rows<std::int64_t>({
      {R"({"v":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 24"},
  });
  // Values in a tree have no place in a text, so these errors end without a line and column. 1 <<
  // 40 is 1099511627776, far beyond i32.
  EXPECT_EQ(*read_tree<std::int32_t>(Value(std::int64_t{-7})), -7);
  EXPECT_EQ(read_tree<std::int32_t>(Value(std::uint64_t{1} << 40)).error().text(),
            "invalid value: integer `1099511627776`, expected i32");
}

TEST(JsonTextReader, HundredTwentyEightBitFields) {
  // The 128-bit path scans plain digits itself, so its errors differ from the narrower types. A
  // minus is out of range at once, at column 6. In 1.5 the number ends after the 1, and the dot at
  // column 7 is then refused as a separator. Other types fail as an invalid number, not an invalid
  // type. The value one past the maximum has 39 digits, so its last one sits at column 44.
  check_rows<unsigned __int128>({
      {R"({"v":0})", "ok"},
      {R"({"v":340282366920938463463374607431768211455})", "ok"},
      {R"({"v":340282366920938463463374607431768211456})",
       "number out of range at line 1 column 44"},
      {R"({"v":-5})", "number out of range at line 1 column 6"},
      {R"({"v":1.5})", "expected `,` or `}` at line 1 column 7"},
      {R"({"v":1e3})", "expected `,` or `}` at line 1 column 7"},
      {R"({"v":05})", "invalid number at line 1 column 7"},
      {R"({"v":"5"})", "invalid number at line 1 column 6"},
      {R"({"v":null})", "invalid number at line 1 column 6"},
      {R"({"v":)", "EOF while parsing a value at line 1 column 5"},
  });
  auto max =
      read_text<Holder<unsigned __int128>>(R"({"v":340282366920938463463374607431768211455})");
  ASSERT_TRUE(max);
  EXPECT_EQ(max->v, ~static_cast<unsigned __int128>(0));
}

TEST(JsonTextReader, StringsAndBooleans) {
  check_rows<std::string>({
      {R"({"v":"a\"b\\\/\b\f\n\r\t\u00e9\uD83D\uDE00"})", "ok"},
      {R"({"v":5})", "invalid type: integer `5`, expected a string at line 1 column 6"},
      {R"({"v":1.5})", "invalid type: floating point `1.5`, expected a string at line 1 column 8"},
      {R"({"v":false})", "invalid type: boolean `false`, expected a string at line 1 column 10"},
  });
  check_rows<bool>({
      {R"({"v":true})", "ok"},
      {R"({"v":null})", "invalid type: null, expected a boolean at line 1 column 9"},
      {R"({"v":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 11"},
  });
  auto decoded = read_text<Holder<std::string>>(R"({"v":"a\"b\\\/\b\f\n\r\t\u00e9\uD83D\uDE00"})");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->v, "a\"b\\/\b\f\n\r\té😀");
}

TEST(JsonTextReader, EnumForms) {
  // An enum is either a string or an object with one known key whose value is null. Texts must
  // match exactly, with no change of case and no trimming. A second key is refused even if it
  // repeats the first: the error is at column 16, the end of the first null, because a closing
  // brace must follow.
  check_rows<Owner>({
      {R"({"v":"app"})", "ok"},
      {R"({"v":{"app":null}})", "ok"},
      {"{\"v\": { \"app\" \t:\n null } }", "ok"},
      {R"({"v":"App"})",
       "unknown variant `App`, expected one of `app`, `backgroundHelper`, `appOpenCompatibility` "
       "at line 1 column 10"},
      {R"({"v":" app"})",
       "unknown variant ` app`, expected one of `app`, `backgroundHelper`, `appOpenCompatibility` "
       "at line 1 column 11"},
      {R"({"v":{"apps":null}})",
       "unknown variant `apps`, expected one of `app`, `backgroundHelper`, `appOpenCompatibility` "
       "at line 1 column 12"},
      {R"({"v":{"app":1}})", "invalid type: integer `1`, expected unit at line 1 column 13"},
      {R"({"v":{"app":nul}})", "expected ident at line 1 column 16"},
      {R"({"v":{"app":null,"app":null}})", "expected value at line 1 column 16"},
      {R"({"v":{"app" null}})", "expected `:` at line 1 column 13"},
      {R"({"v":{"app":null)", "EOF while parsing an object at line 1 column 16"},
      {R"({"v":{}})", "expected value at line 1 column 7"},
      {R"({"v":{1:null}})",
       "invalid type: integer `1`, expected variant identifier at line 1 column 7"},
      {R"({"v":["app"]})", "expected value at line 1 column 6"},
      {R"({"v":5})", "expected value at line 1 column 6"},
      {R"({"v":null})", "expected value at line 1 column 6"},
  });
  // The wording depends on the number of texts: one is named alone, two are joined by `or`, and
  // three or more follow `one of`.
  check_rows<Paper>(
      {{R"({"v":"A4"})", "unknown variant `A4`, expected `a4` or `letter` at line 1 column 9"}});
  check_rows<Single>({{R"({"v":"x"})", "unknown variant `x`, expected `only` at line 1 column 8"}});
  check_rows<Mode>(
      {{R"({"v":"NoPortHttp"})",
        "unknown variant `NoPortHttp`, expected one of `noPortHttp`, `noPortHttps`, `hostAlias`, "
        "`directLoopback` at line 1 column 17"}});
  auto alias = read_text<Holder<Mode>>(R"({"v":"noPortHttps"})");
  ASSERT_TRUE(alias);
  EXPECT_EQ(alias->v, Mode::noPortHttp);
}

TEST(JsonTextReader, SyntaxErrors) {
  struct SyntaxRow {
    std::string text;
    const char* error;
  } rows[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[,1]", "expected value at line 1 column 2"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {R"("a\x")", "invalid escape at line 1 column 4"},
      {R"("\u12")", "EOF while parsing a string at line 1 column 6"},
      {R"("\u12G4")", "invalid escape at line 1 column 6"},
      {R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\uD800")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.a", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1ex", "invalid number at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"{\"a\":1}\n{\"a\":1}", "trailing characters at line 2 column 1"},
      {"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7"},
      {R"({"a":1,"a":1})", "duplicate field `a` at line 1 column 10"},
  };
  for (const SyntaxRow& row : rows) {
    auto v = parse_value(row.text);
    // A row that is wrongly accepted stops the test here, since the next line needs an error to
    // look at.
    ASSERT_FALSE(v) << row.text;
    EXPECT_EQ(v.error().text(), row.error) << row.text;
  }
  // Too small is not an error as too large is: 1e-400 rounds to zero, while 1e400 in the rows
  // above is out of range.
  auto tiny = parse_value("1e-400");
  ASSERT_TRUE(tiny);
  EXPECT_EQ(*tiny->if_f64(), 0.0);
}

TEST(JsonTextReader, ErrorKinds) {
  // The kind follows where reading fails. Broken text is syntax, and well-formed text that doesn't
  // fit the type is data, which includes the missing `v` in `{}`. A negative 128-bit number counts
  // as syntax because the digit scan itself refuses the minus.
  EXPECT_EQ(parse_value("[1,]").error().kind, ErrorKind::syntax);
  EXPECT_EQ(read_text<Holder<unsigned __int128>>(R"({"v":-1})").error().kind, ErrorKind::syntax);
  EXPECT_EQ(read_text<Holder<std::string>>(R"({"v":1})").error().kind, ErrorKind::data);
  EXPECT_EQ(read_text<Holder<std::string>>(R"({})").error().kind, ErrorKind::data);
  EXPECT_EQ(read_text<Holder<Owner>>(R"({"v":"x"})").error().kind, ErrorKind::data);
  // A text cut short anywhere inside a value is eof, whatever was open.
  for (std::string_view cut :
       {"", "[1,", "[1", R"({"v")", R"({"v":)", R"({"v":"ab)", R"("\u12)", "tru", "-", "1."}) {
    EXPECT_EQ(parse_value(cut).error().kind, ErrorKind::eof) << cut;
  }
  // The string is complete here, but the record around it is still open, so this is eof too.
  EXPECT_EQ(read_text<Holder<std::string>>(R"({"v":"x")").error().kind, ErrorKind::eof);
}

// Builds balanced empty lists: depth 2 gives `[[]]`. The depth must not be negative, as the cast
// would turn it into a huge length.
std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST(JsonTextReader, RecursionLimit) {
  // The limit is inclusive: kMaxDepth levels pass and one more fails. The column in the message
  // ties the constant to 128, since the refused bracket is the 129th.
  EXPECT_TRUE(parse_value(nested(TextSource::kMaxDepth)));
  auto deep = parse_value(nested(TextSource::kMaxDepth + 1));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text(), "recursion limit exceeded at line 1 column 129");
  // Records and lists count the same levels.
  std::string in_record = R"({"v":)" + nested(TextSource::kMaxDepth) + "}";
  // The record takes one level itself, so kMaxDepth lists inside it go one too deep.
  auto r = read_text<Holder<std::vector<Value>>>(in_record);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
  // A skipped member obeys the same limit, without recursing.
  std::string skipped = R"({"x":)" + nested(TextSource::kMaxDepth - 1) + R"(,"v":1})";
  EXPECT_TRUE(read_text<Holder<std::uint32_t>>(skipped));
  std::string too_deep = R"({"x":)" + nested(100000) + R"(,"v":1})";
  auto d = read_text<Holder<std::uint32_t>>(too_deep);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().message, "recursion limit exceeded");
}

TEST(JsonTextReader, SkippedValuesRefuseTrailingCommas) {
  // Holder has no member `x`, so its value is skipped, yet its syntax is still checked. The column
  // is that of the `]` after the comma, not of the comma.
  EXPECT_EQ(outcome<std::uint32_t>(R"({"x":[1,],"v":1})"), "trailing comma at line 1 column 9");
  EXPECT_EQ(outcome<std::uint32_t>(R"({"x":{"a":1,},"v":1})"),
            "trailing comma at line 1 column 13");
}

TEST(JsonTextReader, WholeTextMayEndInBlanksOnly) {
  // Blanks are allowed on both sides of the value, but a second value is refused even on a new
  // line, so a file with one record per line can't be read as a single text.
  EXPECT_EQ(outcome<std::uint32_t>(" \t\r\n{\"v\":1}\n \t"), "ok");
  EXPECT_EQ(outcome<std::uint32_t>("{\"v\":1}\n{\"v\":1}"),
            "trailing characters at line 2 column 1");
  EXPECT_EQ(outcome<std::uint32_t>("{\"v\":1}x"), "trailing characters at line 1 column 8");
}

}  // namespace
}  // namespace lirn::json
