/*
 * Checks the JSON writer against exact output, from single numbers and strings up to nested
 * records. Most tests walk a table and make a new Writer for each row, either directly or through
 * to_compact, so nothing carries over between rows. The two record types declared here reach the
 * writer through their json_write overloads, which to_compact, to_pretty and to_response_body
 * depend on. A failed write throws nothing: it shows in ok() and error() and in the empty result
 * at the end. The UTF-8 helpers are checked here too.
 */
#include "common/json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/json/field.h"
#include "common/json/number_format.h"
#include "common/utf8.h"

namespace lirn::json {
namespace {

// Returns an owned copy, because the writer holding the bytes is destroyed when this function
// returns.
std::string compact_f64(double v) {
  Writer w = Writer::compact();
  w.f64(v);
  return std::string(w.bytes());
}

// JSON has no NaN or infinity, so those become null. Whole values keep a ".0" and negative zero
// keeps its sign. The rows on either side of each switch to exponent form matter most: 0.00001 is
// written out but 0.000001 becomes 1e-6, and 1e15 is written out but 1e16 becomes 1e+16.
TEST(JsonWriter, FloatFormat) {
  struct Row {
    double value;
    const char* written;
  } rows[] = {
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {3, "3.0"},
      {0, "0.0"},
      {-0.0, "-0.0"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {0.001234, "0.001234"},
      {1e16, "1e+16"},
      {1e15, "1000000000000000.0"},
      {1734480000123.0, "1734480000123.0"},
      {-1734480000123.0, "-1734480000123.0"},
      {9007199254740991.0, "9007199254740991.0"},
      {9007199254740992.0, "9007199254740992.0"},
      {1.8014398509481984e16, "1.8014398509481984e+16"},
      {100, "100.0"},
      {12.34, "12.34"},
      {-12.34, "-12.34"},
      {2.5e300, "2.5e+300"},
      {1.5e-7, "1.5e-7"},
      {0.1, "0.1"},
      {123456.789, "123456.789"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const Row& row : rows) EXPECT_EQ(compact_f64(row.value), row.written) << row.written;
}

// Passing false drops only the plus sign, so 1e+16 becomes 1e16. Negative exponents and plain
// decimals come out as they do in JSON.
TEST(JsonWriter, ErrorTextsNameFloatsWithoutPlusSign) {
  EXPECT_EQ(format_f64(1e16, false), "1e16");
  EXPECT_EQ(format_f64(1.8446744073709552e19, false), "1.8446744073709552e19");
  EXPECT_EQ(format_f64(1.5e-7, false), "1.5e-7");
  EXPECT_EQ(format_f64(8080.0, false), "8080.0");
}

TEST(JsonWriter, UnsignedIntegersAsPlainDecimal) {
  // The cast has to come before the shift, since shifting a plain int by 64 bits is undefined.
  const unsigned __int128 two64 = static_cast<unsigned __int128>(1) << 64;
  struct Row {
    unsigned __int128 value;
    const char* written;
  } rows[] = {
      {0, "0"},
      {65535, "65535"},
      {4294967295u, "4294967295"},
      {two64, "18446744073709551616"},
      {~static_cast<unsigned __int128>(0), "340282366920938463463374607431768211455"},
  };
  for (const Row& row : rows) {
    Writer w = Writer::compact();
    w.u128(row.value);
    EXPECT_EQ(w.bytes(), row.written);
  }
  EXPECT_EQ(*to_compact(std::uint16_t{8080}), "8080");
  // This is 2^64 - 1, the largest 64-bit value and one below the two64 row above.
  EXPECT_EQ(*to_compact(~std::uint64_t{0}), "18446744073709551615");
}

TEST(JsonWriter, StringEscaping) {
  struct Row {
    std::string text;
    std::string written;
  } rows[] = {
      {"a\tb\"c\x1f", R"("a\tb\"c\u001f")"},
      {"\b\f\n\r\\", R"("\b\f\n\r\\")"},
      {std::string("\0\x01\x0b", 3), R"("\u0000\u0001\u000b")"},
      {"\x7f/é", "\"\x7f/é\""},
      {"plain text", R"("plain text")"},
      {"", R"("")"},
  };
  for (const Row& row : rows) EXPECT_EQ(*to_compact(row.text), row.written);
}

// Byte-at-a-time escaping, to hold the block-wise writer to.
std::string escaped_reference(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  // The byte must be unsigned. As a signed char, 0xc3 would be negative, pass the test for control
  // bytes below and index kHex out of range.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Every escape class and the bytes next to its edges (0x1f/0x20, 0x7f, 0x80
// and up) at every offset across two 16-byte blocks, alone, in runs and at
// the very end; then long mixed texts.
TEST(JsonWriter, StringEscapingAtEveryBlockOffset) {
  // The explicit length of 11 keeps the zero byte in tenth place and the 0x0b after it.
  const std::string specials = std::string("\"\\\b\t\n\f\r\x01\x1f\x00\x0b", 11);
  // None of these may be escaped. 0x80 and 0xff are not UTF-8 on their own, so this also pins that
  // string() copies such bytes as they are.
  const std::string edges = "\x20\x7f\x80\xff/~";
  std::vector<std::string> texts;
  // The lengths lie just below, at and above one and two blocks. The last one, 47, leaves a tail
  // of 15 bytes after two blocks.
  for (std::size_t length : {1, 15, 16, 17, 31, 32, 33, 47}) {
    for (std::size_t at = 0; at < length; ++at) {
      for (char c : specials + edges) {
        std::string text(length, 'a');
        text[at] = c;
        texts.push_back(text);
        text[length - 1] = c;  // a second one, often at the end
        texts.push_back(text);
      }
    }
  }
  texts.push_back(std::string(40, '"'));
  // Several escapes in one block, of every width, ahead of 32 more bytes.
  for (char c : specials) {
    // For 0x01 this is the widest case: 80 input bytes grow to 480, plus the two quotes.
    texts.push_back(std::string(80, c));
    std::string every_other;
    for (int i = 0; i < 40; ++i) every_other += std::string{c, 'a'};
    texts.push_back(every_other);
  }
  std::string mixed;
  // Run lengths repeat every 37 rounds and specials every 11. These share no factor, so each run
  // length meets each special within 407 rounds, and at about 24 bytes a round the text takes
  // nearly 3000.
  for (int i = 0; mixed.size() < 70'000; ++i) {
    mixed += std::string(static_cast<std::size_t>(i % 37), 'x');
    mixed += specials[static_cast<std::size_t>(i) % specials.size()];
    mixed += "é\xe2\x80\x94";
  }
  texts.push_back(mixed);
  // Also after bytes already written, so the buffer grows mid-value.
  const std::string before(100, 'p');
  for (const std::string& text : texts) {
    Writer w = Writer::compact();
    w.string(text);
    ASSERT_EQ(w.bytes(), escaped_reference(text)) << "text of " << text.size() << " bytes";
    Writer after = Writer::compact();
    after.begin_array();
    after.string(before);
    after.string(text);
    after.end_array();
    ASSERT_EQ(after.bytes(), "[\"" + before + "\"," + escaped_reference(text) + "]");
  }
}

TEST(JsonWriter, BoundedBodyCountsEscapes) {
  // Eight plain bytes and two escapes take 14 bytes with the quotes: the
  // limit is checked against the escaped size, not the input.
  const std::string text = "abcd\"efgh\n";
  Writer exact = Writer::response_body(14);
  exact.string(text);
  EXPECT_TRUE(exact.ok());
  Writer short_by_one = Writer::response_body(13);
  short_by_one.string(text);
  EXPECT_FALSE(short_by_one.ok());
}

// The 128-bit last_used lets a test store 2^64, which no 64-bit field could hold.
struct Entry {
  std::string display_name;
  std::filesystem::path path;
  unsigned __int128 last_used = 0;
};

// Members come out in the order of these calls, and the expected texts below rely on that order.
void json_write(Writer& w, const Entry& e) {
  w.begin_object();
  field(w, "displayName", e.display_name);
  field(w, "path", e.path);
  field(w, "lastUsedUnixMs", e.last_used);
  w.end_object();
}

struct File {
  std::uint32_t version = 1;
  std::vector<Entry> entries;
  std::vector<std::string> paths;
  std::optional<std::string> mode;
  std::optional<std::string> reason;  // left out when absent
};

void json_write(Writer& w, const File& f) {
  w.begin_object();
  field(w, "version", f.version);
  field(w, "entries", f.entries);
  field(w, "paths", f.paths);
  // An absent mode is still written, as null, while an absent reason loses its key as well.
  field(w, "mode", f.mode);
  field_if_present(w, "reason", f.reason);
  w.end_object();
}

// The first record has an object inside a list and both optionals absent, the second has a list of
// strings and a reason. Indents are two spaces a level, and an empty list stays on one line as [].
TEST(JsonWriter, PrettyLayoutOfNestedRecordAndLists) {
  File f;
  f.entries.push_back(Entry{"Notes", "/home/u/notes.md", static_cast<unsigned __int128>(1) << 64});
  EXPECT_EQ(*to_pretty(f),
            "{\n"
            "  \"version\": 1,\n"
            "  \"entries\": [\n"
            "    {\n"
            "      \"displayName\": \"Notes\",\n"
            "      \"path\": \"/home/u/notes.md\",\n"
            "      \"lastUsedUnixMs\": 18446744073709551616\n"
            "    }\n"
            "  ],\n"
            "  \"paths\": [],\n"
            "  \"mode\": null\n"
            "}");
  File g;
  g.paths = {"/a", "/b"};
  g.reason = "r";
  EXPECT_EQ(*to_pretty(g),
            "{\n"
            "  \"version\": 1,\n"
            "  \"entries\": [],\n"
            "  \"paths\": [\n"
            "    \"/a\",\n"
            "    \"/b\"\n"
            "  ],\n"
            "  \"mode\": null,\n"
            "  \"reason\": \"r\"\n"
            "}");
  EXPECT_EQ(*to_compact(g),
            R"({"version":1,"entries":[],"paths":["/a","/b"],"mode":null,"reason":"r"})");
}

TEST(JsonWriter, EmptyContainersAndTopLevelValues) {
  // The loop variable is a copy of the list element, so each flavour starts from an empty writer
  // of its own.
  for (Writer w : {Writer::compact(), Writer::pretty()}) {
    w.begin_array();
    w.begin_object();
    w.end_object();
    w.begin_array();
    w.end_array();
    w.end_array();
    EXPECT_EQ(w.bytes(), w.flavour() == Writer::Flavour::compact ? "[{},[]]" : "[\n  {},\n  []\n]");
  }
  Writer w = Writer::pretty();
  w.begin_object();
  w.end_object();
  EXPECT_EQ(w.bytes(), "{}");
}

TEST(JsonWriter, ResponseBodyIsCompactAndBounded) {
  File f;
  f.paths = {"/a"};
  auto body = to_response_body(f);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, *to_compact(f));

  // Exactly at the limit fits; one byte more fails and stops writing.
  const std::string text(body->size(), 'x');
  EXPECT_TRUE(to_response_body(f, body->size()));
  // The limit is one byte less than the record needs, so write_value has to fail partway.
  Writer w = Writer::response_body(body->size() - 1);
  write_value(w, f);
  // A failed writer must ignore later values. This text is as long as the whole body, so the size
  // check below would fail if it were taken in.
  w.string(text);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error()->message, "failed to write whole buffer");
  EXPECT_LT(w.bytes().size(), body->size());
  // finish() is called on the moved writer and uses it up. The first error has to survive until
  // here.
  auto out = std::move(w).finish();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "failed to write whole buffer");
}

TEST(JsonWriter, PathMustBeUtf8) {
  // The bytes 0xff and 0xfe never occur in UTF-8. json_write returns nothing, so the error has to
  // travel inside the writer until to_pretty hands it out.
  Entry e{"n", std::filesystem::path(std::string("/tmp/\xff\xfe.md")), 0};
  auto out = to_pretty(e);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "path contains invalid UTF-8 characters");
  e.path = "/tmp/é.md";
  EXPECT_TRUE(to_pretty(e));
}

// The bad rows cover a sequence cut short, overlong forms, a surrogate (ed a0 80 is U+D800), a
// value above U+10FFFF (f4 90 80 80 is U+110000) and a lone continuation byte.
TEST(JsonWriter, Utf8Validation) {
  struct Row {
    std::string bytes;
    bool valid;
  } rows[] = {
      {"ascii", true},
      {"é€😀", true},
      {"\xc3", false},
      {"\xc0\xaf", false},
      {"\xed\xa0\x80", false},
      {"\xf4\x90\x80\x80", false},
      {"\xe0\x80\xaf", false},
      {"\x80", false},
      // Past the eight-byte ASCII steps, and between them.
      {"12345678é12345678€", true},
      {"abcdefghijklmnop\xc3", false},
      {"abcdefghi\xe2\x82xyz", false},
  };
  for (const Row& row : rows) EXPECT_EQ(is_valid_utf8(row.bytes), row.valid) << row.bytes;
  // Each bad byte becomes one U+FFFD, including the lead byte left unfinished at the end, and the
  // text around it is kept.
  EXPECT_EQ(utf8_lossy("abcdefgh\xffijklmnopq\xc3"), "abcdefgh\xEF\xBF\xBDijklmnopq\xEF\xBF\xBD");
}

}  // namespace
}  // namespace lirn::json
