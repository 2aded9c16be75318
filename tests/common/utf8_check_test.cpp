/*
 * Compares the piecewise UTF-8 checker with is_valid_utf8 on good and broken texts.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/utf8.h"

namespace lirn {
namespace {

// Fed in two pieces cut anywhere, the answer is the whole text's answer.
TEST(Utf8Check, AgreesWithTheWholeTextWhereverThePiecesAreCut) {
  const std::string samples[] = {
      "plain ascii",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 end",
      "\xf0\x9f\x98\x80",
      "cut short \xe2\x82",
      "lone continuation \x80 here",
      "overlong \xc0\xaf",
      "surrogate \xed\xa0\x80",
      "beyond U+10FFFF \xf4\x90\x80\x80",
      "bad lead \xff",
  };
  for (const std::string& text : samples) {
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      // Both cuts run up to the text's size and may coincide, so pieces can be empty and one
      // four-byte character can be spread over three feeds.
      for (std::size_t second = cut; second <= text.size(); ++second) {
        // The checker carries state from feed to feed, so each split needs a new one.
        Utf8Check check;
        check.feed(text.substr(0, cut));
        check.feed(text.substr(cut, second - cut));
        check.feed(text.substr(second));
        EXPECT_EQ(check.finish(), is_valid_utf8(text))
            << text << " cut at " << cut << ", " << second;
      }
    }
  }
}

}  // namespace
}  // namespace lirn
