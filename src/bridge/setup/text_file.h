#pragma once

// The setup's own text files (skills, command shims), read whole.

#include <expected>
#include <filesystem>
#include <string>

namespace lirn::bridge::setup {

// The file's text, or the read error's text; text that is not UTF-8 is
// refused as "stream did not contain valid UTF-8".
std::expected<std::string, std::string> read_utf8_text(const std::filesystem::path& path);

// Something is at `path` (links followed).
bool file_exists(const std::filesystem::path& path);

}  // namespace lirn::bridge::setup
