/*
 * Covers the skill file that tells an agent how to call the Lirn command: its text, the directory
 * chosen for each client, and the install, inspect and reconcile operations. A marker comment in
 * the file separates managed files from the user's own. Install may replace a foreign file after
 * backing it up, reconcile leaves it in place, and inspect reports without writing. The command
 * path is part of the text, so changing it makes an installed file out of date.
 */
#include "bridge/setup/agent_skill.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/time.h"
#include "scoped_env.h"
#include "support/temp_dir.h"

namespace lirn::bridge::setup {
namespace {

using lirn::test::read_file;
using lirn::test::write_file;

struct SkillFixture : ::testing::Test {
  lirn::test::ScopedTempDir tmp;
  std::filesystem::path home = tmp / "home";
  std::filesystem::path skills = tmp / "skills";
  // Only written into the text and compared, so no such file has to exist.
  std::filesystem::path command = "/data/bin/lirn-bridge";
  test::ScopedEnv env;
  void SetUp() override {
    env.unset("USERPROFILE").set("HOME", home.string());
    // A directory override beats detection, so one inherited from the shell would make these tests
    // write outside the temp directory.
    for (auto* name : {"LIRN_CODEX_SKILLS_DIR", "LIRN_CLAUDE_SKILLS_DIR", "LIRN_CURSOR_SKILLS_DIR"})
      env.unset(name);
    std::filesystem::create_directories(home);
  }
};

TEST(SkillText, FixedPiecesAndTheQuotedCommand) {
  const std::string text = render_agent_skill_text("/home/o'neil/bin/lirn-bridge");
  EXPECT_TRUE(text.starts_with("---\nname: lirn\ndescription: Use whenever the user asks to open"));
  EXPECT_NE(text.find("\n---\n<!-- Lirn-managed Agent Bridge skill -->\n\n# Lirn Agent Bridge\n"),
            std::string::npos);
  // Double quotes let the shell expand HOME while keeping the path one word.
  EXPECT_NE(text.find("```bash\n\"$HOME/.local/bin/lirn-bridge\" url <absolute-path-to-file>\n```"),
            std::string::npos);
  // The explicit path is in single quotes, which cannot contain an apostrophe. It is written by
  // closing the quote, adding an escaped apostrophe and opening a new quote, so o'neil becomes
  // o'\''neil.
  EXPECT_NE(text.find("```bash\nlirn-bridge url "
                      "<absolute-path-to-file>\n'/home/o'\\''neil/bin/lirn-bridge' url "
                      "<absolute-path-to-file>\n```\n"),
            std::string::npos);
  for (const char* heading : {"\n## When to use Lirn\n", "\n## Create the link\n",
                              "\n## Run the command in the least restricted lane you have\n",
                              "\n## Recover from an agent sandbox\n", "\nRules:\n"}) {
    EXPECT_NE(text.find(heading), std::string::npos) << heading;
  }
  EXPECT_EQ(text.find(".cmd"), std::string::npos);
  EXPECT_TRUE(text.ends_with(".\n"));
  EXPECT_EQ(text.find("\n\n\n"), std::string::npos);
}

// Entries are ordered codex, claude, cursor. Codex gets its directory without a check that it
// exists, while the other two need one on disk. The shared .agents/skills serves both until
// .claude/skills appears, which then wins for claude.
TEST_F(SkillFixture, DirectoryDetection) {
  auto dirs = agent_skill_directories();
  EXPECT_EQ(dirs[0].directory, home / ".codex/skills");  // taken even when absent
  EXPECT_FALSE(dirs[1].directory);
  EXPECT_FALSE(dirs[2].directory);

  std::filesystem::create_directories(home / ".agents/skills");
  dirs = agent_skill_directories();
  EXPECT_EQ(dirs[1].directory, home / ".agents/skills");
  EXPECT_EQ(dirs[2].directory, home / ".agents/skills");

  std::filesystem::create_directories(home / ".claude/skills");
  EXPECT_EQ(agent_skill_directories()[1].directory, home / ".claude/skills");

  // An override works without HOME and is taken as given, whereas codex has nothing left to derive
  // its path from.
  env.unset("HOME").set("LIRN_CURSOR_SKILLS_DIR", "/x");
  dirs = agent_skill_directories();
  EXPECT_FALSE(dirs[0].directory);
  EXPECT_EQ(dirs[2].directory, std::filesystem::path("/x"));
}

TEST_F(SkillFixture, InstallIsIdempotentAndInspectsAsInstalled) {
  auto record = install_agent_skill(AgentClient::codex, skills, command, "none");
  EXPECT_EQ(record.state, InstallState::installed);
  EXPECT_EQ(record.templateVersion, "6");
  const auto file = skills / "lirn/SKILL.md";
  EXPECT_EQ(read_file(file), render_agent_skill_text(command));
  const auto before = std::filesystem::last_write_time(file);
  // Gives the clock time to move on, so that a needless rewrite would show up as a later file
  // time.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(install_agent_skill(AgentClient::codex, skills, command, "none").state,
            InstallState::installed);
  EXPECT_EQ(std::filesystem::last_write_time(file), before);
  EXPECT_EQ(inspect_agent_skill(AgentClient::codex, skills, command, "none").state,
            InstallState::installed);
  // Another command path makes the managed file out of date.
  auto outdated = inspect_agent_skill(AgentClient::codex, skills, "/other", "none");
  EXPECT_EQ(outdated.message, "Lirn-managed skill is out of date.");
}

// Reconcile runs first to show that it only reports the foreign file and leaves its bytes alone.
// Install then takes the same path, and the user's text must survive in a backup beside it.
TEST_F(SkillFixture, ForeignFileBackedUpBySetupLeftByReconcile) {
  const auto file = skills / "lirn/SKILL.md";
  write_file(file, "my own skill\n");
  auto strict = reconcile_agent_skill(AgentClient::claude, skills, command, "none");
  EXPECT_EQ(strict.state, InstallState::repairRequired);
  EXPECT_EQ(strict.message, file.string() + " is not managed by Lirn");
  EXPECT_FALSE(strict.templateVersion);
  EXPECT_EQ(read_file(file), "my own skill\n");
  EXPECT_EQ(inspect_agent_skill(AgentClient::claude, skills, command, "none").message,
            "Existing skill is not managed by Lirn.");

  auto lenient = install_agent_skill(AgentClient::claude, skills, command, "none");
  EXPECT_EQ(lenient.state, InstallState::installed);
  EXPECT_EQ(read_file(file), render_agent_skill_text(command));
  int backups = 0;
  for (const auto& entry : std::filesystem::directory_iterator(skills / "lirn")) {
    // The rest of the backup name varies, so the file is found by its prefix. Counting the matches
    // also catches a second copy.
    if (entry.path().filename().string().starts_with("SKILL.md.backup-")) {
      ++backups;
      EXPECT_EQ(read_file(entry.path()), "my own skill\n");
    }
  }
  EXPECT_EQ(backups, 1);
}

TEST_F(SkillFixture, LegacySkillIsMigrated) {
  const auto legacy = skills / "lirn-bridge/SKILL.md";
  // The marker is recognised in the middle of the text, so this old file counts as managed.
  // Inspect therefore ignores it and reports the new location as not installed, and install
  // removes the whole old directory.
  write_file(legacy, "old <!-- Lirn-managed Agent Bridge skill --> text");
  auto status = inspect_agent_skill(AgentClient::cursor, skills, command, "none");
  EXPECT_EQ(status.state, InstallState::notInstalled);
  EXPECT_EQ(status.path, (skills / "lirn/SKILL.md").string());
  ASSERT_EQ(install_agent_skill(AgentClient::cursor, skills, command, "none").state,
            InstallState::installed);
  EXPECT_FALSE(std::filesystem::exists(skills / "lirn-bridge"));

  // Without the marker the old file is the user's. It is reported with its own path, even though a
  // current skill is already installed beside it.
  write_file(legacy, "foreign");
  status = inspect_agent_skill(AgentClient::cursor, skills, command, "none");
  EXPECT_EQ(status.state, InstallState::repairRequired);
  EXPECT_EQ(status.path, legacy.string());
  EXPECT_EQ(status.message, "Legacy skill is not managed by Lirn.");
}

TEST_F(SkillFixture, NoDirectoryIsNotDetected) {
  // With no directory the last argument becomes the message of the record, and the path stays
  // empty because there is no place to name.
  auto record = install_agent_skill(AgentClient::claude, std::nullopt, command,
                                    "Claude Code skills directory was not detected.");
  EXPECT_EQ(record.state, InstallState::notDetected);
  EXPECT_EQ(record.message, "Claude Code skills directory was not detected.");
  EXPECT_FALSE(record.path);
}

}  // namespace
}  // namespace lirn::bridge::setup
