#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace lirn::platform {

// Per-user directories, Linux forms. Each function only computes a path; none
// creates anything. Variables that are empty or hold a relative path count as
// unset (the XDG base directory rule). The error is a sentence for the user,
// for example "app data directory unavailable: " + error.
//
// All of these are pure reads of `env` and the file system and are safe from
// any thread (see Environment).

// The application's identifier, and the one older installs used.
inline constexpr std::string_view kAppIdentifier = "co.corvath.lirn";
inline constexpr std::string_view kLegacyAppIdentifier = "com.tamsen.lirn";
// The variable the desktop program hands its data directory to the helper in.
inline constexpr std::string_view kBridgeAppDataDirVariable = "LIRN_BRIDGE_APP_DATA_DIR";

using PathResult = std::expected<std::filesystem::path, std::string>;

// $HOME, else the password database's home of the current user.
PathResult home_dir(const Environment& env = process_environment());

// $XDG_DATA_HOME, else ~/.local/share. The roaming and local data root.
PathResult data_home(const Environment& env = process_environment());

// data_home() joined with an application identifier.
PathResult data_dir_with_identifier(std::string_view identifier,
                                    const Environment& env = process_environment());

// The application data directory: co.corvath.lirn in data_home(). The desktop
// program always uses this one (and passes it on to the helper it starts).
PathResult app_data_dir(const Environment& env = process_environment());

// The directory of older installs: com.tamsen.lirn in data_home().
PathResult legacy_app_data_dir(const Environment& env = process_environment());

// The helper's command-line rule: the primary directory when anything exists
// there (links followed); else the legacy directory when that exists; else
// the primary directory (which may not exist yet). Fails only when data_home()
// does.
PathResult bridge_cli_app_data_dir(const Environment& env = process_environment());

// The helper's `serve` rule: $LIRN_BRIDGE_APP_DATA_DIR as given (even empty)
// when set, else bridge_cli_app_data_dir().
PathResult bridge_serve_app_data_dir(const Environment& env = process_environment());

// $XDG_CACHE_HOME, else ~/.cache, joined with co.corvath.lirn.
PathResult app_cache_dir(const Environment& env = process_environment());

// The folder of the workspace index databases: workspace-index in
// app_cache_dir().
PathResult workspace_index_dir(const Environment& env = process_environment());

// The user's Downloads folder: XDG_DOWNLOAD_DIR from user-dirs.dirs in
// $XDG_CONFIG_HOME (else ~/.config), read the way xdg-user-dir reads it
// ("$HOME/..." or an absolute path, in double quotes, backslash escapes), else
// ~/Downloads. Whether the folder exists is not checked.
PathResult downloads_dir(const Environment& env = process_environment());

}  // namespace lirn::platform
