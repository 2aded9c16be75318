#include "common/crypto/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace lirn::crypto {
namespace {

std::string encode(std::string_view s) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

TEST(Base64, EncodesWithFillAndDecodesBack) {
  struct Case {
    std::string_view bytes, text;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"foobar", "Zm9vYmFy"},
      {"hi!", "aGkh"},
      {"\xfb\xff\xbf", "+/+/"},
      {std::string_view("\0\0", 2), "AAA="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode(c.bytes), c.text) << c.text;
    EXPECT_EQ(base64_decode(c.text), std::string(c.bytes)) << c.text;
  }
}

TEST(Base64, RefusesEveryTextButTheOneForItsBytes) {
  const char* bad[] = {
      "Zg",        // short of a quad
      "aGk",       // likewise
      "Zg=",       // fill cut
      "aGk==",     // five characters
      "Z===",      // three fill characters
      "a===",      // likewise
      "====",      // fill only
      "aG=k",      // data after the fill
      "aGk=aGk=",  // fill inside the text
      "Zm9v!A==",  // a character outside the alphabet
      "-_-_",      // the URL-safe alphabet
      "aGl=",      // stray bits under one fill character
      "aB==",      // stray bits under two
      "aGk\n",     // whitespace, at the end
      " aGk=",     // or the start
      "aG k=",     // or inside
  };
  for (const char* text : bad) EXPECT_EQ(base64_decode(text), std::nullopt) << text;
}

}  // namespace
}  // namespace lirn::crypto
