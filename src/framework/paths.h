#pragma once
// Where the program keeps its data on this system (XDG base directories).

#include <filesystem>
#include <optional>
#include <string_view>

namespace lirn::framework {

// $XDG_DATA_HOME (else ~/.local/share) / identifier. None without a base.
std::optional<std::filesystem::path> app_data_dir(std::string_view identifier);
// $XDG_CACHE_HOME (else ~/.cache) / identifier.
std::optional<std::filesystem::path> app_cache_dir(std::string_view identifier);
std::optional<std::filesystem::path> home_dir();
// XDG_DOWNLOAD_DIR from ~/.config/user-dirs.dirs (or $XDG_CONFIG_HOME), else
// ~/Downloads.
std::optional<std::filesystem::path> download_dir();
// The running program's file as it was when first asked (the framework asks
// at start): an update moves the installed tree, and a restart must start
// the program now at that path, not the file this process was loaded from.
std::optional<std::filesystem::path> program_path();

}  // namespace lirn::framework
