/*
 * Tries fixed program names in one directory and starts the first regular file found, detached,
 * with the file path as its single argument; the public entry without a directory supplies this
 * program's own.
 */
#include "bridge/setup/desktop_launcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "bridge/setup/process_control.h"
#include "platform/detached_process.h"

namespace lirn::bridge::setup {

std::expected<void, std::string> launch_desktop_app_from(const std::filesystem::path& dir,
                                                         const std::string& path) {
  for (const char* name : {"Lirn", "lirn-desktop"}) {
    const std::filesystem::path program = dir / name;
    struct stat st {};
    // A directory with the right name is skipped, while a symlink to a regular file counts because
    // stat follows it.
    if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    platform::DetachedProgram desktop;
    desktop.argv = {program.string(), path};
    // A program that is found but fails to start ends the search; the next name isn't tried.
    if (auto started = platform::spawn_detached(desktop); !started) {
      return std::unexpected(std::string(std::strerror(started.error())));
    }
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
