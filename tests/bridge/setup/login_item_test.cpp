/*
 * Checks the login item that starts the bridge helper: how a program path is quoted into an Exec
 * value, and how the desktop entry is written, kept, replaced and removed. The entries live in a
 * temporary directory, so the user's own autostart folder plays no part. The write test is one
 * sequence on a single file, where each step relies on what the step before left there.
 */
#include "bridge/setup/login_item.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace lirn::bridge::setup {
namespace {

using lirn::test::read_file;
using lirn::test::write_file;

TEST(LoginItem, ExecQuotingRoundTrips) {
  // The paths cover a space, a percent sign, a dollar with backticks, and a quote with a
  // backslash; each must come back as one argument, with the flag as the second.
  for (std::string path : {"/opt/lirn/lirn-desktop", "/opt/My Apps/lirn", "/opt/100%/lirn",
                           "/opt/$HOME/l`x`", "/opt/a\"b\\c/lirn"}) {
    const std::string exec = login_item_exec_value(path);
    auto args = parse_desktop_exec(exec);
    ASSERT_TRUE(args) << exec;
    EXPECT_EQ(*args, (std::vector<std::string>{path, "--start-bridge-helper"})) << exec;
  }
  EXPECT_EQ(login_item_exec_value("/opt/100%/lirn"), "\"/opt/100%%/lirn\" --start-bridge-helper");
  // A dollar ends up behind two backslashes: one level escapes it inside the quoted argument, the
  // other escapes that backslash in the desktop file's string value.
  EXPECT_EQ(login_item_exec_value("/a$b"), "\"/a\\\\$b\" --start-bridge-helper");
}

TEST(LoginItem, WriteKeepAndRemove) {
  lirn::test::ScopedTempDir tmp;
  const auto entry = tmp / "autostart/co.corvath.lirn.agent-bridge.desktop";
  const std::filesystem::path program = "/opt/lirn app/lirn-desktop";

  auto first = set_login_item_at(true, InstallRecord{}, entry, program);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->state, InstallState::installed);
  EXPECT_EQ(first->path, entry.string());
  EXPECT_EQ(first->message, "Lirn links keep working in the background.");
  const std::string text = read_file(entry);
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
  EXPECT_NE(text.find("Name=Lirn Agent Bridge\n"), std::string::npos);
  EXPECT_NE(text.find("Exec=\"/opt/lirn app/lirn-desktop\" --start-bridge-helper\n"),
            std::string::npos);
  EXPECT_NE(text.find("NoDisplay=true\n"), std::string::npos);
  EXPECT_NE(text.find("X-GNOME-Autostart-enabled=true\n"), std::string::npos);

  // Same data and an installed previous record: that record, no write.
  InstallRecord previous = *first;
  // The value 7 marks this record, so getting it back shows that the caller's record was returned
  // and not a new one.
  previous.updatedAt = 7;
  std::filesystem::remove(entry);
  write_file(entry, text);
  // Taken after the file is put back, so an equal time later means that no call in between rewrote
  // it.
  const auto before = std::filesystem::last_write_time(entry);
  auto again = set_login_item_at(true, previous, entry, program);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, previous);
  EXPECT_EQ(std::filesystem::last_write_time(entry), before);
  // Same data, other previous state: a fresh record, still no write.
  auto fresh = set_login_item_at(true, InstallRecord{}, entry, program);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->updatedAt, 7u);
  EXPECT_EQ(std::filesystem::last_write_time(entry), before);

  // Another program is overwritten.
  ASSERT_TRUE(set_login_item_at(true, previous, entry, std::filesystem::path("/new/lirn")));
  // The query returns the Exec value still quoted, not the bare path.
  EXPECT_EQ(query_login_item(entry), "\"/new/lirn\" --start-bridge-helper");

  auto off = set_login_item_at(false, previous, entry, program);
  ASSERT_TRUE(off);
  EXPECT_EQ(off->state, InstallState::disabled);
  EXPECT_EQ(off->message, "Starts on demand through the CLI.");
  // A disabled record carries no update time.
  EXPECT_FALSE(off->updatedAt);
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_TRUE(set_login_item_at(false, previous, entry, program));  // nothing to remove
}

TEST(LoginItem, HiddenEntryCountsAsAbsentAndErrors) {
  lirn::test::ScopedTempDir tmp;
  const auto entry = tmp / "x.desktop";
  write_file(entry, "[Desktop Entry]\nExec=\"/a\" --start-bridge-helper\nHidden=true\n");
  EXPECT_FALSE(query_login_item(entry));
  auto no_program =
      set_login_item_at(true, InstallRecord{}, entry,
                        std::expected<std::filesystem::path, std::string>(std::unexpect, "gone"));
  EXPECT_EQ(no_program.error(), "Could not locate Lirn: gone");
  // A folder where the entry goes: the write fails, which is a repair record.
  std::filesystem::create_directories(tmp / "blocked.desktop/inner");
  auto blocked = set_login_item_at(true, InstallRecord{}, tmp / "blocked.desktop",
                                   std::filesystem::path("/a"));
  // A failed write comes back as a value whose state asks for repair, while the unknown program
  // above is an error.
  ASSERT_TRUE(blocked);
  EXPECT_EQ(blocked->state, InstallState::repairRequired);
  EXPECT_EQ(blocked->message, "Could not write the Agent Bridge login item.");
}

}  // namespace
}  // namespace lirn::bridge::setup
