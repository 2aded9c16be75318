/*
 * Builds a small tree of files, folders, links and pipes in a temporary directory and checks how
 * the image and link resolvers answer for its entries. A resolver gives an error text, or a
 * success that holds either the target or nothing, and outcome() folds these three results into
 * one string that tables can compare. The tree is made afresh for each test; table paths are
 * relative to it, and p() makes them absolute before the call. The last test covers the command
 * wrappers, whose successes are JSON text.
 */
#include "files/link_targets.h"

#include <gtest/gtest.h>

#include "files/commands.h"
#include "fixture_helpers.h"
#include "support/temp_dir.h"

namespace lirn::files {
namespace {

using lirn::test::ScopedTempDir;
using lirn::test::write_file;
namespace ft = lirn::files::test;

constexpr const char* kNull = "<null>";
// Stands for the absolute path, which is known only at run time. The loops swap in the exact
// string that was sent, so a resolver that returned a tidied path would fail.
constexpr const char* kSame = "<same>";

// The answer as one text: the target, "<null>", or the error.
std::string outcome(const TargetCheck& check) {
  // The error must be ruled out first: reaching through -> into a failed std::expected is
  // undefined behaviour.
  if (!check) return check.error();
  return check->value_or(kNull);
}

class LinkTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "docs/img/Pic.JPG", "jpg");
    write_file(dir / "docs/x.svg", "<svg/>");
    ft::make_dir(dir / "docs/dir.png");
    ft::make_link(dir / "docs/img/Pic.JPG", dir / "docs/link.png");
    write_file(dir / "outside/o.png", "png");
    // This link lies inside docs but leads out of it, so docs/out/o.png is below the root by its
    // text and outside once links are followed.
    ft::make_link(dir / "outside", dir / "docs/out");
    write_file(dir / "docs2/a.png", "png");
    ft::make_fifo(dir / "docs/pipe.gif");
    write_file(dir / "notes/plan.txt", "plan");
    write_file(dir / "notes/Upper.MD", "x");
    ft::make_dir(dir / "notes/folder.md");
    ft::make_link(dir / "notes/plan.txt", dir / "notes/link.md");
    ft::make_fifo(dir / "notes/pipe.md");
    write_file(dir / "notes/a.png", "png");
  }
  std::string p(const std::string& rel) const { return (dir / rel).string(); }

  ScopedTempDir dir;
};

TEST_F(LinkTargets, LocalImageCases) {
  struct Case {
    std::string root, target, expected;
  };
  const std::string outside = "Image target is outside the document resource root";
  const std::string unsupported = "Image target is not a supported local image";
  // docs/noext is not in the tree, yet it answers unsupported rather than null: a wrong extension
  // outranks absence. docs/none.png has a good extension, so there the absence gives null.
  const std::vector<Case> cases = {
      {"docs", "docs/img/Pic.JPG", kSame},
      {"docs", "docs/img/../img/Pic.JPG", kSame},  // answered as sent, not canonical
      {"docs/", "docs/img/Pic.JPG", kSame},
      {"docs/out", "docs/out/o.png", kSame},  // both sides compared in canonical form
      {"docs/out", "docs/img/Pic.JPG", outside},
      {"docs", "docs/none.png", kNull},
      {"docs", "docs/x.svg", unsupported},
      {"docs", "docs/noext", unsupported},
      {"docs", "docs/link.png", "Symlinked local images are not supported"},
      {"docs", "docs/dir.png", "Image target is not a file"},
      {"docs", "docs/pipe.gif", "Image target is not a file"},
      {"docs", "docs/out/o.png", outside},
      {"docs", "docs2/a.png", outside},  // a sibling sharing the root's text prefix
      {"docs", "docs/img/Pic.JPG/x.png",
       "Failed to inspect image target: Not a directory (os error 20)"},
      {"missing", "docs/none.png",
       "Failed to resolve document resource root: No such file or directory (os error 2)"},
      {"docs/img/Pic.JPG", "docs/img/Pic.JPG", "Document resource root is not a directory"},
  };
  for (const auto& c : cases) {
    const std::string target = p(c.target);
    const std::string want = c.expected == kSame ? target : c.expected;
    EXPECT_EQ(outcome(resolve_local_image_path(p(c.root), target)), want)
        << c.root << " | " << c.target;
  }
  EXPECT_EQ(outcome(resolve_local_image_path(p("docs"), "img/Pic.JPG")), unsupported);
  // The length 5 counts the zero byte and ".png". Without it the literal would end at its first
  // byte and append nothing. The text still ends in .png, so the failure comes from the inspection
  // and not from the extension.
  const std::string nul_target = p("docs/img/Pic.JPG") + std::string("\0.png", 5);
  EXPECT_EQ(outcome(resolve_local_image_path(p("docs"), nul_target)),
            "Failed to inspect image target: Invalid argument (os error 22)");
  EXPECT_EQ(
      outcome(resolve_local_image_path(p("docs") + std::string("\0x", 2), p("docs/img/Pic.JPG"))),
      "Failed to resolve document resource root: Invalid argument (os error 22)");
}

TEST_F(LinkTargets, MarkdownLinkCases) {
  struct Case {
    std::string target, expected;
  };
  const std::vector<Case> cases = {
      {"notes/plan.txt", kSame},
      {"notes/Upper.MD", kSame},
      {"notes/gone.md", kNull},
      {"notes/folder.md", "Linked target is not a file"},
      {"notes/pipe.md", "Linked target is not a file"},
      {"notes/link.md", "Symlinked document links are not supported"},
      {"notes/a.png", "Linked target is not a supported document"},
      {"notes/plan.txt/x.md", "Failed to inspect linked target: Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    const std::string target = p(c.target);
    const std::string want = c.expected == kSame ? target : c.expected;
    EXPECT_EQ(outcome(resolve_markdown_link_target(target)), want) << c.target;
  }
  EXPECT_EQ(outcome(resolve_markdown_link_target("notes/plan.txt")),
            "Linked target is not a supported document");
  EXPECT_EQ(outcome(resolve_markdown_link_target(p("notes/plan.txt") + std::string("\0.md", 4))),
            "Failed to inspect linked target: Invalid argument (os error 22)");
}

// A found path comes back as a quoted JSON string and an absent one as the bare word null, while
// errors stay plain text.
TEST_F(LinkTargets, CommandsAnswerJsonTextOrNull) {
  EXPECT_EQ(commands::resolve_markdown_link(p("notes/plan.txt")).value(),
            "\"" + p("notes/plan.txt") + "\"");
  EXPECT_EQ(commands::resolve_markdown_link(p("notes/gone.md")).value(), "null");
  EXPECT_EQ(commands::resolve_local_image(p("docs"), p("docs/none.png")).value(), "null");
  EXPECT_EQ(commands::resolve_local_image(p("docs"), p("docs/x.svg")).error(),
            "Image target is not a supported local image");
}

}  // namespace
}  // namespace lirn::files
