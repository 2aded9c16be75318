/*
 * Runs one text through the HTML and XML escapers: both escape the ampersand of an existing entity
 * again, and only their apostrophes differ.
 */
#include "common/markup_escape.h"

#include <gtest/gtest.h>

namespace lirn {
namespace {

TEST(MarkupEscape, EveryMarkupCharacterAndOnlyTheApostropheDiffers) {
  const std::string text = "&lt;\"a'> R&D \xE2\x80\x94 plain";
  EXPECT_EQ(escape_html(text), "&amp;lt;&quot;a&#39;&gt; R&amp;D \xE2\x80\x94 plain");
  EXPECT_EQ(escape_xml(text), "&amp;lt;&quot;a&apos;&gt; R&amp;D \xE2\x80\x94 plain");
  EXPECT_EQ(escape_html(""), "");
}

}  // namespace
}  // namespace lirn
