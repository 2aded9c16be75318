#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "common/file_kinds.h"

namespace lirn {

// Reads the file-kind table text (a `Registry` object or array); the error is
// the JSON reader's text.
std::expected<FileKindRegistry, std::string> parse_file_kind_registry(std::string_view json);

}  // namespace lirn
