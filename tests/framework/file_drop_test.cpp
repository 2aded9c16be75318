/*
 * Checks the JSON text that drag_drop_payload builds for the four kinds of drag event.
 */
#include "framework/file_drop.h"

#include <gtest/gtest.h>

namespace lirn::test {
namespace {

TEST(FileDrop, PayloadCarriesPathsAndPhysicalPositions) {
  // Positions are multiplied by the scale: 10.5 and 20 at scale 2 give 21.0 and 40.0. "over" omits
  // the paths, "drop" keeps even an empty list.
  EXPECT_EQ(
      framework::drag_drop_payload("enter", {"/home/me/a.md", "/home/me/\"q\".md"}, 10.5, 20, 2),
      R"({"type":"enter","paths":["/home/me/a.md","/home/me/\"q\".md"],"position":{"x":21.0,"y":40.0}})");
  EXPECT_EQ(framework::drag_drop_payload("over", {}, 3, 4, 1),
            R"({"type":"over","position":{"x":3.0,"y":4.0}})");
  EXPECT_EQ(framework::drag_drop_payload("drop", {}, 0, 0, 1),
            R"({"type":"drop","paths":[],"position":{"x":0.0,"y":0.0}})");
  EXPECT_EQ(framework::drag_drop_payload("leave", {"/x"}, 1, 1, 1), R"({"type":"leave"})");
}

}  // namespace
}  // namespace lirn::test
