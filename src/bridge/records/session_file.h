#pragma once

// Reading last_session.json (the desktop shell owns its meaning and writer).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/records/record_enums.h"

namespace lirn::bridge {

struct FileFormat {
  std::uint32_t version = 0;
  std::optional<SessionMode> mode;
  std::vector<std::string> paths;
  bool hasOpenTabs = false;
};

// The record as an object (version and paths required, mode null or absent,
// hasOpenTabs false when absent) or a 3-4 element array. The error is the
// JSON reader's text; nothing shows it.
std::expected<FileFormat, std::string> parse_session_file(std::string_view bytes);

}  // namespace lirn::bridge
