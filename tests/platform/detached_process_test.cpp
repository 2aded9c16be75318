/*
 * Starts real programs through spawn_detached and judges them by what they leave behind. In the
 * first test a shell writes facts about itself to one file and then creates a second, empty one;
 * the test polls for the second, so the first is complete when it is read. The second test covers
 * the errors returned when no program can be started.
 */
#include "platform/detached_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"

namespace lirn::platform {
namespace {

// Polls up to 500 times with 10 ms pauses, about five seconds, and asks once more so that a change
// during the last pause still counts.
bool wait_for(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

TEST(SpawnDetached, OwnSessionQuietStreamsNoInheritedDescriptorsAndNoZombie) {
  test::ScopedTempDir dir;
  const auto report = dir.path() / "report";
  const auto done = dir.path() / "done";
  // A descriptor opened without close-on-exec must still not reach the child.
  const int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);

  DetachedProgram program;
  // The two paths follow the script, so sh -c sees them as $0 and $1. Field 6 of /proc/PID/stat is
  // the session id, which equals the pid only in a session leader.
  program.argv = {
      "sh", "-c",
      "{ readlink /proc/self/fd/0; readlink /proc/self/fd/2; "
      "ls /proc/self/fd | wc -l; echo \"$LIRN_DETACHED_TEST\"; "
      "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && echo leader; } > \"$0\"; : > \"$1\"",
      report.string(), done.string()};
  program.search_path = true;
  program.environment = {{"LIRN_DETACHED_TEST", "set"}};
  auto pid = spawn_detached(program);
  ::close(leaky);
  ASSERT_TRUE(pid) << pid.error();
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(done); }));

  std::istringstream lines(test::read_file(report));
  std::string in, err, fds, env, leader;
  std::getline(lines, in);
  std::getline(lines, err);
  std::getline(lines, fds);
  std::getline(lines, env);
  std::getline(lines, leader);
  EXPECT_EQ(in, "/dev/null");
  EXPECT_EQ(err, "/dev/null");
  // 0, 1, 2 and the directory descriptor ls reads /proc/self/fd through.
  EXPECT_EQ(fds, "4");
  EXPECT_EQ(env, "set");
  EXPECT_EQ(leader, "leader");
  // Reaped in the background: the pid goes away instead of lingering as a zombie.
  EXPECT_TRUE(wait_for([&] { return ::kill(*pid, 0) != 0; }));
}

TEST(SpawnDetached, AMissingProgramIsAnError) {
  DetachedProgram program;
  program.argv = {"/nonexistent/lirn-no-such-program"};
  auto pid = spawn_detached(program);
  ASSERT_FALSE(pid);
  EXPECT_EQ(pid.error(), ENOENT);
  // A default program has an empty argv, so there is nothing to run.
  EXPECT_EQ(spawn_detached({}).error(), EINVAL);
}

}  // namespace
}  // namespace lirn::platform
