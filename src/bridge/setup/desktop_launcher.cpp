#include "bridge/setup/desktop_launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <thread>

#include "bridge/setup/process_control.h"

extern char** environ;

namespace lirn::bridge::setup {
namespace {

std::expected<pid_t, std::string> spawn_detached(const std::string& program, const std::string& argument) {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Belt and braces: no socket or lock of ours, even one opened without
  // close-on-exec by a library, reaches the desktop program.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::string arg0 = program;
  std::string arg1 = argument;
  std::array<char*, 3> argv = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  int error = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (error != 0) return std::unexpected(std::string(std::strerror(error)));
  return pid;
}

}  // namespace

std::expected<void, std::string> launch_desktop_app_from(const std::filesystem::path& dir,
                                                         const std::string& path) {
  for (const char* name : {"Lirn", "lirn-desktop"}) {
    const std::filesystem::path program = dir / name;
    struct stat st {};
    if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    auto pid = spawn_detached(program.string(), path);
    if (!pid) return std::unexpected(pid.error());
    // Collect the exit status whenever it comes, so a long-running bridge
    // gathers no zombies. The thread touches nothing but the pid.
    std::thread([child = *pid] {
      int status = 0;
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return {};
  }
  return std::unexpected(std::string(kDesktopNotFound));
}

std::expected<void, std::string> launch_desktop_app_with_file(const std::string& path) {
  auto dir = own_program_dir();
  if (!dir) return std::unexpected(dir.error());
  return launch_desktop_app_from(*dir, path);
}

}  // namespace lirn::bridge::setup
