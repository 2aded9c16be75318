/*
 * Starts a program that outlives the call: it copies the arguments, merges the environment,
 * describes the child's descriptors and session to posix_spawn, and leaves a detached thread
 * waiting for the exit status. The string vectors own the text and the pointer vectors only borrow
 * it, so both must stay untouched until the spawn call returns.
 */
#include "platform/detached_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <thread>

extern char** environ;

namespace lirn::platform {
namespace {

std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    bool replaced = false;
    for (const auto& change : changes) {
      const std::string& name = change.first;
      // The size test keeps the index in range, and the '=' test demands the whole name: a change
      // to PATH drops "PATH=/bin" but keeps "PATHEXT=x".
      if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=')
        replaced = true;
    }
    if (!replaced) out.emplace_back(text);
  }
  for (const auto& [name, value] : changes) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (auto& item : items) out.push_back(item.data());
  // The spawn calls take no count; this null is what ends the array.
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::expected<pid_t, int> spawn_detached(const DetachedProgram& program) {
  // With no arguments argv[0] would be that closing null, leaving no program to start.
  if (program.argv.empty()) return std::unexpected(EINVAL);
  std::vector<std::string> args = program.argv;
  std::vector<std::string> env = environment_with(program.environment);
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // No socket or lock of ours reaches the child, even one a library opened
  // without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int result =
      program.search_path
          ? ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data())
          : ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (result != 0) return std::unexpected(result);
  // The reaper touches nothing but the child's exit status.
  std::thread([pid] {
    int status = 0;
    // A signal can interrupt the wait; giving up then would leave the child a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

}  // namespace lirn::platform
