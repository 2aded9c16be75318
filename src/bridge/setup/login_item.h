#pragma once

// The login item that starts the background bridge at sign-in: an XDG
// autostart entry running the desktop program with --start-bridge-helper.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/records/agent_bridge_settings.h"

namespace lirn::bridge::setup {

inline constexpr std::string_view kLoginItemFileName = "co.corvath.lirn.agent-bridge.desktop";

// $XDG_CONFIG_HOME/autostart (absolute values only), else ~/.config/autostart,
// joined with the file name; none without a home.
std::optional<std::filesystem::path> login_item_path();

// The Exec value: the program quoted by the desktop-entry rules (inside double
// quotes `"`, `` ` ``, `$` and `\` escaped, then the string-level escapes,
// `%` doubled), then " --start-bridge-helper".
std::string login_item_exec_value(const std::filesystem::path& program);

// Splits an Exec value into its arguments (the inverse of the quoting above);
// none when it is malformed.
std::optional<std::vector<std::string>> parse_desktop_exec(std::string_view value);

// The Exec value of the entry; none when the file is missing, unreadable,
// Hidden=true or without Exec.
std::optional<std::string> query_login_item(const std::filesystem::path& entry);

// Writes or removes the entry. `program` is the desktop program (its lookup
// error gives "Could not locate Lirn: ...").
std::expected<InstallRecord, std::string> set_login_item_at(
    bool enabled, const InstallRecord& previous, const std::optional<std::filesystem::path>& entry,
    const std::expected<std::filesystem::path, std::string>& program);
std::expected<void, std::string> remove_login_item_at(
    const std::optional<std::filesystem::path>& entry);

// The same for this user and this program.
std::expected<InstallRecord, std::string> set_login_item(bool enabled,
                                                         const InstallRecord& previous);
std::expected<void, std::string> remove_login_item();

}  // namespace lirn::bridge::setup
