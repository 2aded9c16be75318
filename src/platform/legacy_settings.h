#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "platform/environment.h"

namespace lirn::platform {

// The one-time copy of the Agent Bridge settings from an older install, run
// before the settings are loaded from `app_dir`:
//   - when anything named agent_bridge.json exists in `app_dir`, nothing;
//   - else when the data home cannot be resolved, nothing;
//   - else when the legacy directory holds agent_bridge.json, `app_dir` is
//     created and the file copied in as agent_bridge.json. The copy is written
//     atomically with mode 0600 (it holds install records) into a 0700
//     directory; the legacy file stays where it is.
// A failure to create the directory, read the legacy file or write the copy
// is returned. Two copies at once are harmless: each writes the whole file.
std::expected<void, std::string> migrate_legacy_agent_bridge_settings(
    const std::filesystem::path& app_dir, const Environment& env = process_environment());

}  // namespace lirn::platform
