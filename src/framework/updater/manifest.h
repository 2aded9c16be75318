#pragma once
// The update manifest the endpoint serves:
//
//   { "version": "0.2.11", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//     "platforms": { "linux-x86_64": { "url": "https://.../Lirn_0.2.11.tar.gz",
//                                      "signature": "<Base64 of the minisign signature file>" } } }
//
// Only "version" and "platforms" are required; unknown keys are ignored.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "framework/updater/version.h"

namespace lirn::framework::updater {

struct PlatformUpdate {
  std::string url;
  std::string signature;  // the signature file's text
};

struct UpdateManifest {
  ReleaseVersion version;
  std::string version_text;  // as written, less a leading "v"
  std::string notes;
  std::string pub_date;
  std::optional<PlatformUpdate> platform;  // the entry for `target`, when there is one
};

// The platform key of this build ("linux-x86_64", "linux-aarch64").
std::string_view updater_target();

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view json_text,
                                                                 std::string_view target);

}  // namespace lirn::framework::updater
