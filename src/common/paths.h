#pragma once

// Path helpers for the registry. Paths are raw byte strings compared the way
// the Linux file system compares them: case-sensitively, "/" only. A
// canonical path is the realpath of an existing item.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace lirn {

// An absolute path begins with "/".
bool is_absolute_path(std::string_view path);

// The name components of `path`: root, empty, "." and ".." components are
// dropped; each name is converted to UTF-8 with U+FFFD for bad sequences.
std::vector<std::string> normal_path_components(std::string_view path);

// True when the components of `prefix` are a leading part of those of `path`
// (component-wise, byte for byte; "/a/b" is not under "/a/bc").
bool path_starts_with(std::string_view path, std::string_view prefix);

// The final name component (trailing "/" and "." ignored); none when the path
// ends in ".." or has no name at all.
std::optional<std::string> final_component(std::string_view path);

// The parent folder of `path`; none for "/" or a bare name.
std::optional<std::string> parent_path(std::string_view path);

// `base` joined with the relative text `rel`.
std::string join_path(std::string_view base, std::string_view rel);

// realpath(3) of an existing item.
std::expected<std::string, std::error_code> canonicalize(std::string_view path);

// USERPROFILE, else HOME, taken as given; none when neither is set.
std::optional<std::string> home_dir();

// How a canonical path is shown: "~/…" under the home folder, else the last
// two names joined by "/".
std::string display_path_for(std::string_view canonical, const std::optional<std::string>& home);

// The display name of a canonical path: its final name, or "Untitled.md".
std::string display_name_for(std::string_view canonical);

// "message (os error N)" for an operating-system error.
std::string io_error_text(const std::error_code& error);

}  // namespace lirn
