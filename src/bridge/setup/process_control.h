#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace lirn::bridge::setup {

// The directory of this program's own file (/proc/self/exe).
std::expected<std::filesystem::path, std::string> own_program_dir();

// SIGKILL; true when the signal was delivered. Ids 0 and 1 and this process
// are never signalled.
bool end_process_by_id(std::uint32_t pid);

}  // namespace lirn::bridge::setup
