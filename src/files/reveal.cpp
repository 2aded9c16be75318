/*
 * Shows a path through the caller's hook and, if that is unset or fails, starts a detached program
 * on the parent folder.
 */
#include "files/reveal.h"

#include <cerrno>

#include "files/os_error.h"
#include "platform/detached_process.h"

namespace lirn::files {
namespace {

constexpr std::string_view kPrefix = "Failed to show in the file manager: ";

// "/home/a/b/" gives "/home/a", and both "/a" and "/" give "/". Trailing slashes go first, or the
// folder itself would be taken as its own parent.
std::string parent_folder(std::string_view path) {
  std::string text(path);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  auto slash = text.rfind('/');
  return slash == 0 ? std::string("/") : text.substr(0, slash);
}

}  // namespace

std::vector<std::string> reveal_fallback_argv(std::string_view path, const std::string& program) {
  return {program, parent_folder(path)};
}

std::expected<void, std::string> reveal_path_in_file_manager(std::string_view path,
                                                             const RevealOptions& options) {
  if (path.empty() || path.front() != '/') {
    return std::unexpected(std::string(kPrefix) + "the path is not absolute: " + std::string(path));
  }
  // A C string ends at the first NUL, so the launched program would get a shortened path.
  if (has_nul(path)) return std::unexpected(std::string(kPrefix) + os_error_text(EINVAL));
  // The hook's error text is dropped, since the fallback still gets its turn.
  if (options.show_item && options.show_item(path)) return {};
  platform::DetachedProgram program;
  program.argv = reveal_fallback_argv(path, options.open_folder_program);
  program.search_path = true;
  auto started = platform::spawn_detached(program);
  if (!started) return std::unexpected(std::string(kPrefix) + os_error_text(started.error()));
  return {};
}

}  // namespace lirn::files
