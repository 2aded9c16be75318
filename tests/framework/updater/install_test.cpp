/*
 * Builds small release archives in memory and installs them over an old program folder inside a
 * temporary directory. The fixture lays down the old tree, a helper writes the archive next to it,
 * and the tests then look either for the new tree or for the old one untouched. Because the folder
 * and the archive share one parent, counting the entries there also shows whether an install left
 * work files behind.
 */
#include "framework/updater/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "framework/updater/update_fixtures.h"
#include "support/temp_dir.h"

namespace lirn::framework::updater {
namespace {

namespace fs = std::filesystem;
using test::TarEntry;

// Type '5' is a folder and '0' a plain file. The names start with "./", as tar writes them when it
// packs the current folder, so the installer has to treat "./lirn-desktop" as the program itself.
std::vector<TarEntry> release(const std::string& version) {
  return {
      {"./", "", '5', 0755},
      {"./lirn-desktop", "#!/bin/sh\necho " + version + "\n", '0', 0755},
      {"./lirn-bridge", "bridge " + version, '0', 0755},
      {"./share/", "", '5', 0755},
      {"./share/notes.txt", "notes " + version, '0', 0644},
  };
}

// The old tree includes lirn-local-proxy, which the new release lacks, so a test can tell a full
// replacement from a merge.
struct InstallTest : ::testing::Test {
  test::ScopedTempDir dir;
  fs::path program = dir / "lirn";

  void SetUp() override {
    fs::create_directories(program);
    test::write_file(program / "lirn-desktop", "old program");
    test::write_file(program / "lirn-local-proxy", "old");
  }
  // Any non-empty cut halves the compressed bytes, so the gzip stream stops before its end. Each
  // call overwrites the same file.
  fs::path archive(const std::vector<TarEntry>& entries, const std::string& cut = "") {
    std::string bytes = test::tar_gz(entries);
    if (!cut.empty()) bytes = bytes.substr(0, bytes.size() / 2);
    test::write_file(dir / "update.tar.gz", bytes);
    return dir / "update.tar.gz";
  }
  // Expects archive() to have run, since update.tar.gz is one of the two names it looks for. The
  // names are sorted because directory iteration has no fixed order.
  void expect_old_tree_intact() {
    EXPECT_EQ(test::read_file(program / "lirn-desktop"), "old program");
    EXPECT_EQ(test::read_file(program / "lirn-local-proxy"), "old");
    // Nothing left beside it.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"lirn", "update.tar.gz"}));
  }
};

TEST_F(InstallTest, ReplacesTheWholeTree) {
  ASSERT_TRUE(install_update_archive(archive(release("0.2.11")), program));
  EXPECT_EQ(test::read_file(program / "lirn-desktop"), "#!/bin/sh\necho 0.2.11\n");
  EXPECT_EQ(test::read_file(program / "share/notes.txt"), "notes 0.2.11");
  EXPECT_FALSE(fs::exists(program / "lirn-local-proxy"));  // dropped by the new version
  struct stat st {};
  ASSERT_EQ(::stat((program / "lirn-desktop").c_str(), &st), 0);
  // The archive gives the program mode 0755 and the notes 0644, so the run bit must be set on one
  // and absent on the other.
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  ASSERT_EQ(::stat((program / "share/notes.txt").c_str(), &st), 0);
  EXPECT_FALSE(st.st_mode & S_IXUSR);
  // The old tree is gone, not left beside.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST_F(InstallTest, AFailureBeforeTheSwapLeavesTheOldTree) {
  auto entries = release("0.2.11");
  struct Case {
    const char* what;
    std::vector<TarEntry> entries;
    bool cut = false;
  };
  // Several rows begin as a complete valid release and get their bad entry appended below by
  // index, so the fault comes after good entries. Keep the row order and the indexes in step.
  std::vector<Case> cases = {
      {"archive cut in the middle", entries, true},
      {"parent-folder name after good entries", entries},
      {"absolute name", entries},
      {"symbolic link", entries},
      {"no program", {{"lirn-bridge", "b", '0', 0755}}},
      {"program without run bit", {{"lirn-desktop", "p", '0', 0644}}},
      {"same file twice", entries},
  };
  // From the unpack folder, share/.. leads back to its top and the next .. leaves it, so a
  // careless unpacker would write outside.
  cases[1].entries.push_back({"share/../../escape", "x"});
  cases[2].entries.push_back({"/tmp/lirn-escape", "x"});
  cases[3].entries.push_back({"link", "", '2', 0777, "/etc/passwd"});
  cases[6].entries.push_back({"./share/notes.txt", "again"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = install_update_archive(archive(c.entries, c.cut ? "cut" : ""), program);
    EXPECT_FALSE(r);
    // All rows share one fixture, so each failed install must leave the tree fit for the next row.
    expect_old_tree_intact();
  }
  EXPECT_FALSE(fs::exists("/tmp/lirn-escape"));
  EXPECT_FALSE(fs::exists(dir / "escape"));
}

TEST_F(InstallTest, NeverReplacesAFolderHoldingOtherPrograms) {
  test::write_file(program / "other-tool", "not ours");
  auto r = install_update_archive(archive(release("0.2.11")), program);
  ASSERT_FALSE(r);
  // The message has to name the foreign file, so that the user can see why the folder was refused.
  EXPECT_NE(r.error().find("other-tool, which is not part of Lirn"), std::string::npos)
      << r.error();
  EXPECT_EQ(test::read_file(program / "other-tool"), "not ours");
  fs::remove(program / "other-tool");
  expect_old_tree_intact();
}

TEST_F(InstallTest, RefusesAnArchiveThatUnpacksTooLarge) {
  UnpackLimits limits;
  limits.max_bytes = 1000;
  auto entries = release("0.2.11");
  // 2000 equal bytes compress to far less than the 1000 byte limit, so the limit has to count
  // unpacked data, not the archive size.
  entries.push_back({"big", std::string(2000, 'z')});
  EXPECT_FALSE(install_update_archive(archive(entries), program, "lirn-desktop", limits));
  expect_old_tree_intact();
}

TEST_F(InstallTest, TakesLongNames) {
  // GNU tar writes a name over 100 bytes as an 'L' entry before the file.
  std::string long_name = "share/" + std::string(150, 'n') + ".txt";
  auto entries = release("0.2.11");
  // The content of this entry is the real name, 6 + 150 + 4 = 160 characters. The next header
  // holds just its first 99, which the installer must ignore in favour of the long one.
  entries.push_back({"././@LongLink", long_name, 'L'});
  entries.push_back({long_name.substr(0, 99), "long"});
  ASSERT_TRUE(install_update_archive(archive(entries), program));
  EXPECT_EQ(test::read_file(program / long_name), "long");
}

}  // namespace
}  // namespace lirn::framework::updater
