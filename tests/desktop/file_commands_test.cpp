/*
 * Sends the tree and trash commands through the dispatcher against a temporary folder, and checks
 * both the answers and the effect on disk.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "dispatch_helpers.h"
#include "support/temp_dir.h"

namespace lirn::test {
namespace {

// The file commands reach their real bodies: the tree walk on the blocking
// pool, the trash on the calling thread.
TEST_F(ShellFixture, FileCommandsRunTheirBodies) {
  ScopedTempDir dir;
  write_file(dir / "notes" / "a.md", "# a");
  write_file(dir / "notes" / "b.png", "x");
  // Goes into the JSON unescaped, so the path must hold no quotes or backslashes.
  auto root = (dir / "notes").string();

  auto tree = dispatch(app, "read_workspace_tree", R"({"root":")" + root + R"("})");
  ASSERT_TRUE(tree.answer && tree.answer->ok) << (tree.answer ? tree.answer->text : "no answer");
  EXPECT_NE(tree.answer->text.find(R"("name":"a.md")"), std::string::npos) << tree.answer->text;
  // The image lies beside the note but is left out of the tree.
  EXPECT_EQ(tree.answer->text.find("b.png"), std::string::npos) << tree.answer->text;

  auto not_a_folder = dispatch(app, "read_workspace_tree", R"({"root":")" + root + R"(/a.md"})");
  EXPECT_EQ(not_a_folder.answer->text, "Workspace root is not a directory: " + root + "/a.md");

  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  // The data home points into the temporary directory during this call, keeping trashed files away
  // from the user's own data.
  auto trashed = dispatch(app, "move_to_trash", R"({"path":")" + root + R"(/a.md"})");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(trashed.answer->text, "null");
  EXPECT_FALSE(std::filesystem::exists(dir / "notes" / "a.md"));
}

}  // namespace
}  // namespace lirn::test
