#pragma once

// Reading a whole file into memory, for the small records, settings and
// system tables this program reads at once.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "common/file_error.h"

namespace lirn {

// The bytes of the file at `path` (links followed), or its first `limit` of
// them. A directory in its place fails with EISDIR rather than reading as
// empty. Error: the failed call ("open" or "read") with its errno, as
// FileError::from_errno gives it; callers that word it their own way use
// its step and code.
std::expected<std::string, FileError> read_file(const std::filesystem::path& path,
                                                std::size_t limit = SIZE_MAX);

}  // namespace lirn
