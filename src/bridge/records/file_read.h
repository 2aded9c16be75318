#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace lirn::bridge {

// The whole content of a file (links followed). A directory in its place is
// an error (EISDIR), not an empty file.
std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

}  // namespace lirn::bridge
