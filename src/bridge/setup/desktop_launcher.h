#pragma once

// Starts the desktop program with one file, for the bridge's open-in-app
// route. The program is looked for beside this program's own file: "Lirn",
// then "lirn-desktop". It runs in its own session with standard streams on
// /dev/null and inherits no descriptor beyond those; it is reaped when it
// exits, and never waited for here.

#include <expected>
#include <filesystem>
#include <string>

namespace lirn::bridge::setup {

inline constexpr std::string_view kDesktopNotFound = "Lirn not found";

std::expected<void, std::string> launch_desktop_app_with_file(const std::string& path);

// The same with the directory given (tests).
std::expected<void, std::string> launch_desktop_app_from(const std::filesystem::path& dir,
                                                         const std::string& path);

}  // namespace lirn::bridge::setup
