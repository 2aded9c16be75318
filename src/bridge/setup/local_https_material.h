#pragma once

// The local HTTPS certificate, key and trust marker in local-links: only
// inspected here, never created.

#include <filesystem>
#include <string>
#include <variant>

#include "bridge/records/agent_bridge_settings.h"

namespace lirn::bridge::setup {

struct HttpsMaterialReady {};
struct HttpsMaterialMissing {};
struct HttpsMaterialIncomplete {};
struct HttpsMaterialProblem {
  std::string message;
};
using LocalHttpsMaterialState = std::variant<HttpsMaterialReady, HttpsMaterialMissing,
                                             HttpsMaterialIncomplete, HttpsMaterialProblem>;

// Version 2, "Lirn local links", the local-link host; a marker that cannot be
// read or parsed is not recognized.
bool local_trust_marker_is_recognized(const std::filesystem::path& marker);

// "Owner only" means owned by this user with no group or other bits.
LocalHttpsMaterialState classify_local_https_material(const std::filesystem::path& cert,
                                                      const std::filesystem::path& key,
                                                      const std::filesystem::path& marker);

InstallRecord inspect_local_https_material(const std::filesystem::path& app_data_dir);

}  // namespace lirn::bridge::setup
