#pragma once

// Showing an item in the system file manager.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "files/desktop_hooks.h"

namespace lirn::files {

struct RevealOptions {
  // Asked first; empty or failing means the folder fallback.
  std::function<std::expected<void, std::string>(std::string_view path)> show_item;
  // The program that opens the parent folder, found on PATH.
  std::string open_folder_program = "xdg-open";
};

// The argument vector of the fallback: {program, parent folder of `path`}.
std::vector<std::string> reveal_fallback_argv(std::string_view path, const std::string& program);

// Shows `path` selected through `options.show_item`, else starts
// `open_folder_program <parent>` (argument vector, no shell) without waiting
// for it. Errors: "Failed to show in the file manager: " + reason (a relative
// path, or the program could not be started).
std::expected<void, std::string> reveal_path_in_file_manager(std::string_view path,
                                                             const RevealOptions& options);

}  // namespace lirn::files
