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

}  // namespace lirn::framework
