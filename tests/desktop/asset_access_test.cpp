#include "desktop/asset_access.h"

#include <gtest/gtest.h>

#include "dispatch_helpers.h"
#include "support/temp_dir.h"

namespace lirn::test {
namespace {

namespace fs = std::filesystem;

std::string real(const fs::path& p) { return fs::canonical(p).string(); }

// A document allows its workspace when it lies in it, else its own folder;
// anything that is not a real document allows nothing.
TEST(AssetAccess, DocumentsAllowTheirWorkspaceOrTheirFolder) {
  ScopedTempDir dir;
  write_file(dir / "ws/sub/note.md", "# n");
  write_file(dir / "ws/data.csv", "a,b\n");
  write_file(dir / "loose/doc.md", "# d");
  write_file(dir / "loose/pic.png", "png");
  write_file(dir / "outside/target.md", "# t");
  fs::create_symlink(dir / "outside/target.md", dir / "ws/linked.md");
  fs::create_directories(dir / "ws/folder.md");
  const std::string ws = (dir / "ws").string();

  struct Case {
    fs::path document;
    std::optional<std::string> workspace;
    std::optional<fs::path> allowed;  // none: refused
  };
  const Case cases[] = {
      {dir / "ws/sub/note.md", ws, dir / "ws"},
      {dir / "ws/data.csv", ws, dir / "ws"},
      {dir / "ws/sub/note.md", std::nullopt, dir / "ws/sub"},
      {dir / "loose/doc.md", ws, dir / "loose"},  // not in that workspace: its own folder
      {dir / "loose/doc.md", std::string(""), dir / "loose"},
      {dir / "loose/pic.png", std::nullopt, std::nullopt},  // not a document
      {dir / "loose/missing.md", std::nullopt, std::nullopt},
      {dir / "ws/linked.md", ws, std::nullopt},  // a link could name any folder
      {dir / "ws/folder.md", ws, std::nullopt},
      {fs::path("ws/sub/note.md"), ws, std::nullopt},
  };
  for (const auto& c : cases) {
    framework::AssetRoots roots;
    auto got = desktop::allow_document_assets(roots, c.document.string(), c.workspace);
    if (c.allowed) {
      ASSERT_TRUE(got) << c.document << ": " << got.error();
      EXPECT_EQ(*got, real(*c.allowed)) << c.document;
      EXPECT_EQ(roots.roots(), std::vector<std::string>{*got}) << c.document;
    } else {
      EXPECT_FALSE(got) << c.document;
      EXPECT_TRUE(roots.roots().empty()) << c.document;
    }
  }
}

// The commands that open a workspace or export a note allow its folder;
// the page's own request is checked the same way.
TEST_F(ShellFixture, OpeningCommandsAllowTheirFolders) {
  ScopedTempDir dir;
  write_file(dir / "ws/note.md", "# n");
  write_file(dir / "single/doc.md", "# d");
  auto ws = (dir / "ws").string();

  dispatch(app, "register_active_workspace", R"({"path":")" + ws + R"("})");
  dispatch(app, "register_active_workspace", R"({"path":")" + ws + R"(/note.md"})");
  EXPECT_EQ(app.roots.roots(), std::vector<std::string>{real(dir / "ws")});

  auto doc = (dir / "single/doc.md").string();
  auto allowed = dispatch(app, "allow_document_assets",
                          R"({"documentPath":")" + doc + R"(","workspacePath":null})");
  ASSERT_TRUE(allowed.answer && allowed.answer->ok);
  EXPECT_EQ(allowed.answer->text, "\"" + real(dir / "single") + "\"");

  auto refused = dispatch(app, "allow_document_assets", R"({"documentPath":"/etc/passwd"})");
  ASSERT_TRUE(refused.answer);
  EXPECT_FALSE(refused.answer->ok);
  EXPECT_EQ(refused.answer->text, "Document images unavailable: not a supported document");
  EXPECT_EQ(app.roots.roots().size(), 2u);
}

}  // namespace
}  // namespace lirn::test
