/*
 * Finds the directory of the running program and kills other processes by id.
 */
#include "bridge/setup/process_control.h"

#include <signal.h>
#include <unistd.h>

#include <system_error>

namespace lirn::bridge::setup {

std::expected<std::filesystem::path, std::string> own_program_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return exe.parent_path();
}

bool end_process_by_id(std::uint32_t pid) {
  // To kill(), 0 means the caller's whole process group, and 1 is init.
  if (pid <= 1 || pid == static_cast<std::uint32_t>(::getpid())) return false;
  return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

}  // namespace lirn::bridge::setup
