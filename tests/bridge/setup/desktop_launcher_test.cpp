/*
 * Starts shell scripts that pose as the desktop program and judges the launcher from inside the
 * started process. A script writes its name, arguments, session and descriptors to a report file,
 * and the test waits for that file and picks fields out of it. The checks read /proc, so they
 * depend on Linux.
 */
#include "bridge/setup/desktop_launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/temp_dir.h"

namespace lirn::bridge::setup {
namespace {

using namespace std::chrono_literals;

// A stand-in desktop program: records its arguments, its session and its
// open descriptors, then exits.
void write_fake_program(const std::filesystem::path& program, const std::filesystem::path& report) {
  // The report is written under a temporary name and then renamed, so a waiting test cannot read a
  // half-written one.
  lirn::test::write_file(program,
                         "#!/bin/sh\n"
                         "{ echo \"name=$(basename \"$0\") argc=$# arg=$1 pid=$$\"\n"
                         "  echo \"sid=$(cut -d' ' -f6 /proc/$$/stat)\"\n"
                         "  echo \"fds=$(ls /proc/$$/fd | tr '\\n' ' ')\"\n"
                         "  echo \"stdin=$(readlink /proc/$$/fd/0)\"; } > '" +
                             report.string() +
                             ".tmp'\n"
                             "mv '" +
                             report.string() + ".tmp' '" + report.string() + "'\n");
  ::chmod(program.c_str(), 0755);
}

// Polls up to 250 times at 20 ms, about 5 seconds, then reads the path whether or not the file has
// appeared.
std::string wait_report(const std::filesystem::path& report) {
  for (int i = 0; i < 250 && !std::filesystem::exists(report); ++i)
    std::this_thread::sleep_for(20ms);
  return lirn::test::read_file(report);
}

// A value ends at the first space or newline, so "arg=/home/u/My Notes/a b.md" would yield
// "/home/u/My"; the path check searches the whole report instead. An absent key gives an empty
// string.
std::string value_of(const std::string& report, const std::string& key) {
  auto at = report.find(key + "=");
  if (at == std::string::npos) return {};
  at += key.size() + 1;
  return report.substr(at, report.find_first_of(" \n", at) - at);
}

TEST(DesktopLauncher, PrefersLirnAndPassesExactlyTheOnePath) {
  lirn::test::ScopedTempDir dir;
  write_fake_program(dir / "Lirn", dir / "report");
  write_fake_program(dir / "lirn-desktop", dir / "other");
  // A descriptor this process leaves open without close-on-exec.
  int opened = ::open("/dev/null", O_RDONLY);
  // F_DUPFD picks the lowest free number from 57 up and leaves close-on-exec off, so the copy is
  // easy to tell from the low-numbered standard streams.
  int leaked = ::fcntl(opened, F_DUPFD, 57);
  ::close(opened);
  auto launched = launch_desktop_app_from(dir.path(), "/home/u/My Notes/a b.md");
  ::close(leaked);
  ASSERT_TRUE(launched) << launched.error();
  std::string report = wait_report(dir / "report");
  EXPECT_EQ(value_of(report, "name"), "Lirn");
  EXPECT_EQ(value_of(report, "argc"), "1");
  EXPECT_NE(report.find("arg=/home/u/My Notes/a b.md pid="), std::string::npos) << report;
  EXPECT_EQ(value_of(report, "sid"), value_of(report, "pid"));  // its own session
  EXPECT_EQ(value_of(report, "stdin"), "/dev/null");
  // Only the three standard streams plus the one ls opens to list them.
  EXPECT_EQ(report.substr(report.find("fds=")).find(std::to_string(leaked) + " "),
            std::string::npos)
      << report;
  EXPECT_FALSE(std::filesystem::exists(dir / "other"));

  // The child is reaped once it ends: no zombie stays behind.
  std::string pid = value_of(report, "pid");
  bool gone = false;
  // A zombie keeps its /proc entry until it is reaped, so the entry's disappearance is the proof,
  // again within about 5 seconds.
  for (int i = 0; i < 250 && !gone; ++i) {
    gone = !std::filesystem::exists("/proc/" + pid);
    if (!gone) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gone) << "pid " << pid << " still listed";
}

TEST(DesktopLauncher, FallsBackToTheSecondNameAndReportsNeither) {
  lirn::test::ScopedTempDir dir;
  // A folder with the preferred name must be passed over, not taken as the program.
  std::filesystem::create_directory(dir / "Lirn");
  write_fake_program(dir / "lirn-desktop", dir / "report");
  ASSERT_TRUE(launch_desktop_app_from(dir.path(), "/x.md"));
  EXPECT_EQ(value_of(wait_report(dir / "report"), "name"), "lirn-desktop");

  lirn::test::ScopedTempDir empty;
  auto missing = launch_desktop_app_from(empty.path(), "/x.md");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Lirn not found");
}

}  // namespace
}  // namespace lirn::bridge::setup
