/*
 * Pins the percent encoder and decoder to exact strings, then feeds one into the other. The
 * display texts of bridge start errors are checked here as well.
 */
#include "common/percent_encode.h"

#include <gtest/gtest.h>

#include "common/bridge_start_error.h"

namespace lirn {
namespace {

// Encoding works byte by byte, so the two bytes of é give %C3%A9. A slash is encoded, which keeps
// a name within one segment, while dots pass unchanged.
TEST(PercentEncodePathSegment, PassesUnreservedAndEncodesTheRestUpperCase) {
  struct Case {
    std::string_view in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"my note.md", "my%20note.md"},
      {"a/b", "a%2Fb"},
      {"\xc3\xa9", "%C3%A9"},
      {"a+b=c&d?e#f%", "a%2Bb%3Dc%26d%3Fe%23f%25"},
      {std::string_view("\0\x7f\xff", 3), "%00%7F%FF"},
      {"..", ".."},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode_path_segment(c.in), c.out);
}

// A plus sign stays a plus and is not read as a space.
TEST(PercentDecode, DecodesEitherCaseAndRefusesBrokenEscapes) {
  EXPECT_EQ(percent_decode("my%20note%2emd").value(), "my note.md");
  EXPECT_EQ(percent_decode("%c3%A9+x").value(), "\xc3\xa9+x");
  EXPECT_EQ(percent_decode("tail%41").value(), "tailA");
  EXPECT_EQ(percent_decode(std::string_view("%00", 3)).value(), std::string(1, '\0'));
  // In "%%41" the first percent sign is followed by "%4", which is not two hex digits, so the
  // whole input is refused.
  for (std::string_view bad : {"%", "a%4", "%g0", "%%41"}) EXPECT_FALSE(percent_decode(bad)) << bad;
  // Round trip through the encoder.
  const std::string odd = "a/b c?\xff";
  // The byte 0xff is not UTF-8, so the round trip has to work on raw bytes.
  EXPECT_EQ(percent_decode(percent_encode_path_segment(odd)).value(), odd);
}

TEST(BridgeStartError, DisplaysPrefixAndCause) {
  using K = BridgeStartError::Kind;
  struct Case {
    K kind;
    const char* text;
  } cases[] = {
      {K::AppDataDirUnavailable, "app data directory unavailable: boom"},
      {K::LoopbackBindFailed, "loopback bind failed: boom"},
      {K::DiscoveryWriteFailed, "discovery write failed: boom"},
      {K::TokenGenerationFailed, "secure token generation failed: boom"},
  };
  for (const auto& c : cases) EXPECT_EQ((BridgeStartError{c.kind, "boom"}.display()), c.text);
  EXPECT_EQ(
      (BridgeStartError{K::LoopbackBindFailed, std::string(kBindAddressMustBeLoopback)}.display()),
      "loopback bind failed: bridge bind address must be loopback");
}

}  // namespace
}  // namespace lirn
