/*
 * Copies one settings file from the older install's data directory when `app_dir` has none. A
 * source that is absent or cannot be located is a quiet success; a failed read or write is an
 * error.
 */
#include "platform/legacy_settings.h"

#include <sys/stat.h>

#include "common/atomic_file.h"
#include "common/read_file.h"
#include "platform/directories.h"

namespace lirn::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSettingsFile = "agent_bridge.json";

}  // namespace

std::expected<void, std::string> migrate_legacy_agent_bridge_settings(const fs::path& app_dir,
                                                                      const Environment& env) {
  struct stat st {};
  // This test makes the copy happen once: later runs find the file and leave the user's newer
  // settings alone.
  if (::stat((app_dir / kSettingsFile).c_str(), &st) == 0) return {};
  PathResult legacy_dir = legacy_app_data_dir(env);
  if (!legacy_dir) return {};
  fs::path legacy = *legacy_dir / kSettingsFile;
  if (::stat(legacy.c_str(), &st) != 0) return {};

  // Open and read failures alike are worded "read {path}: ...".
  auto bytes = read_file(legacy);
  if (!bytes)
    return std::unexpected(
        FileError::from_errno("read", legacy.string(), bytes.error().code).message);
  return error_as_text(write_file_atomically(
      app_dir / kSettingsFile, *bytes, {.temp_name = TempNameRule::kAppendTmp, .secret = true}));
}

}  // namespace lirn::platform
