#include "files/reveal.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "files/os_error.h"

extern char** environ;

namespace lirn::files {
namespace {

constexpr std::string_view kPrefix = "Failed to show in the file manager: ";

std::string parent_folder(std::string_view path) {
  std::string text(path);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  auto slash = text.rfind('/');
  return slash == 0 ? std::string("/") : text.substr(0, slash);
}

// Starts argv[0] in its own session with its standard streams on /dev/null,
// reaped in the background so it never lingers as a zombie; not waited for.
int spawn_detached(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) {
    ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  ::posix_spawnattr_init(&attr);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  ::posix_spawnattr_destroy(&attr);
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return rc;
  // The reaper touches nothing but the child's exit status.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}

}  // namespace

std::vector<std::string> reveal_fallback_argv(std::string_view path, const std::string& program) {
  return {program, parent_folder(path)};
}

std::expected<void, std::string> reveal_path_in_file_manager(std::string_view path, const RevealOptions& options) {
  if (path.empty() || path.front() != '/') {
    return std::unexpected(std::string(kPrefix) + "the path is not absolute: " + std::string(path));
  }
  if (has_nul(path)) return std::unexpected(std::string(kPrefix) + os_error_text(EINVAL));
  if (options.show_item && options.show_item(path)) return {};
  int rc = spawn_detached(reveal_fallback_argv(path, options.open_folder_program));
  if (rc != 0) return std::unexpected(std::string(kPrefix) + os_error_text(rc));
  return {};
}

}  // namespace lirn::files
