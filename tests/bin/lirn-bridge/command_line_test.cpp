/*
 * Pins the texts the program refuses with and the rules for its arguments, partly by running the
 * real program in a temporary home and partly by calling the argument parser and the asset root
 * default directly. Standard error is compared whole, so a reworded message fails here.
 */
#include <gtest/gtest.h>

#include "bin/lirn-bridge/lib/cli.h"
#include "harness.h"

namespace lirn::bridge::cli {
namespace {

using test::BridgeHome;

TEST(CommandLine, UsageErrorsOnStandardErrorWithExitOne) {
  // No settings file is written, so a usage error has to be reported whatever the state of the
  // bridge.
  BridgeHome user;
  const std::string usage = std::string(kUsage) + "\n";
  const std::string url_usage = std::string(kUrlUsage) + "\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Command names are case-sensitive and take no stray words. The url command wants one path and
  // at most one asset root; the last two cases give the root twice, the first of them mixing the =
  // form with the spaced one.
  const std::vector<Case> cases{
      {{}, usage},
      {{"URL", "x"}, usage},
      {{"serve", "now"}, usage},
      {{"doctor", "-v"}, usage},
      {{"print-skill", "x"}, usage},
      {{"help"}, usage},
      {{"url"}, url_usage},
      {{"url", "--verbose", "a.md"}, url_usage},
      {{"url", "a.md", "b.md"}, url_usage},
      {{"url", "a.md", "--asset-root"}, url_usage},
      {{"url", "--asset-root=x", "--asset-root", "y", "a.md"}, url_usage},
      {{"url", "a.md", "--asset-root=x", "--asset-root=y"}, url_usage},
  };
  for (const auto& c : cases) {
    auto result = user.run(c.args);
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(result.exit_code, 1) << shown;
    EXPECT_EQ(result.err, c.err) << shown;
    EXPECT_EQ(result.out, "") << shown;
  }
}

TEST(CommandLine, UrlArguments) {
  auto parse = [](std::vector<std::string> args) { return parse_url_arguments(args); };
  auto empty_root = parse({"a.md", "--asset-root="});
  ASSERT_TRUE(empty_root);
  // The flag tells an empty value from an option that was left out, as both leave the root unset.
  EXPECT_TRUE(empty_root->asset_root_given);
  EXPECT_FALSE(empty_root->asset_root);  // never widened to the current directory
  // The word after --asset-root is its value even when it looks like an option.
  auto dash_value = parse({"--asset-root", "--x", "a.md"});
  ASSERT_TRUE(dash_value);
  EXPECT_EQ(dash_value->asset_root, "--x");
  EXPECT_EQ(dash_value->path, "a.md");
  // The parser lets an empty path through; the url command then refuses it by file type.
  auto empty_path = parse({""});
  ASSERT_TRUE(empty_path);
  EXPECT_EQ(empty_path->path, "");
  // The byte 0xff cannot occur in UTF-8, so this argument is not valid text.
  EXPECT_FALSE(parse({"\xff.md"}));
}

TEST(CommandLine, DefaultAssetRoot) {
  lirn::test::ScopedTempDir tmp;
  const auto home = tmp / "home";
  const auto notes = home / "notes";
  lirn::test::write_file(notes / "sub/a.md", "x");
  lirn::test::write_file(tmp / "elsewhere/b.md", "x");
  const std::string h = home.string();
  // The arguments are the note, the working directory and the home. The working directory becomes
  // the root only when the note exists inside it and the directory lies below home.
  EXPECT_EQ(default_asset_root("sub/a.md", notes.string(), h), notes.string());
  EXPECT_EQ(default_asset_root((notes / "sub/a.md").string(), notes.string(), h), notes.string());
  EXPECT_EQ(default_asset_root("notes/sub/a.md", h, h), std::nullopt);  // home itself
  EXPECT_EQ(default_asset_root("home/notes/sub/a.md", tmp.path().string(), h),
            std::nullopt);  // above home
  // With no home to compare against, the file system root is still refused.
  EXPECT_EQ(default_asset_root((notes / "sub/a.md").string(), "/", std::nullopt), std::nullopt);
  EXPECT_EQ(default_asset_root((tmp / "elsewhere/b.md").string(), notes.string(), h), std::nullopt);
  EXPECT_EQ(default_asset_root("sub/missing.md", notes.string(), h), std::nullopt);
}

TEST(CommandLine, UrlRefusalsBeforeAnyBridge) {
  BridgeHome user;
  // Turned on first, so that the path checks decide the outcome and not the switch.
  user.enable();
  std::filesystem::create_directories(user.home / "dir.md");
  std::filesystem::create_symlink(user.note, user.home / "link.md");
  const std::string h = user.home.string();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The file type is judged before the disk: notes.txt does not exist, yet it gets the file type
  // text. The link is refused although its target is a good note.
  const std::vector<Case> cases{
      {{"url", "notes.txt"},
       "Lirn Bridge opens notes and data files only (Markdown, CSV, TSV, JSON, JSONL)"},
      {{"url", ""},
       "Lirn Bridge opens notes and data files only (Markdown, CSV, TSV, JSON, JSONL)"},
      {{"url", "notes.md"}, "File not found: " + h + "/notes.md"},
      {{"url", "dir.md"}, "Path is not a file: " + h + "/dir.md"},
      {{"url", "link.md"}, "Lirn Bridge does not register symlinks"},
      {{"url", "notes/a.md", "--asset-root", "nowhere"},
       "Asset root is not a directory: " + h + "/nowhere"},
  };
  for (const auto& c : cases) {
    auto result = user.run(c.args);
    EXPECT_EQ(result.exit_code, 1) << c.args[1];
    EXPECT_EQ(result.err, c.err + "\n") << c.args[1];
  }
  user.enable(false);
  EXPECT_EQ(user.run({"url", "notes/a.md"}).err,
            "Enable Agent Bridge in Lirn to use `lirn-bridge url`.\n");
  // A lone brace is cut-off JSON; damaged settings ask for a repair instead of being read as
  // turned off.
  lirn::test::write_file(user.app_data / "agent_bridge.json", "{");
  EXPECT_EQ(user.run({"url", "notes/a.md"}).err,
            "Lirn Agent Bridge settings need repair. Open Lirn and repair Agent Bridge.\n");
}

}  // namespace
}  // namespace lirn::bridge::cli
