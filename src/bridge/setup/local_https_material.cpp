/*
 * Judges whether the local HTTPS certificate, key and marker on disk are usable and turns the
 * verdict into an install record. inspect_local_https_material builds the three paths, and
 * classify_local_https_material looks first at which files exist, then at the marker's content,
 * and last at ownership and permissions. The resulting variant picks the record's state and
 * message.
 */
#include "bridge/setup/local_https_material.h"

#include <sys/stat.h>
#include <unistd.h>

#include "bridge/records/owner_record.h"
#include "bridge/records/proxy_config.h"
#include "bridge/setup/local_links.h"
#include "common/json/writer.h"
#include "common/local_link_host.h"
#include "common/read_file.h"
#include "common/time.h"
#include "common/utf8.h"

namespace lirn::bridge::setup {
namespace {

constexpr std::string_view kNotMarked =
    "Existing local HTTPS certificate material is not marked as Lirn-managed.";

// Links are followed, and an error while looking counts as no file.
bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// Mode 0600 masked with 077 gives 0 and passes; 0640 leaves 040 and fails. A file that cannot be
// examined fails as well.
bool owner_only(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  return info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

bool local_trust_marker_is_recognized(const std::filesystem::path& marker) {
  auto text = read_text(marker);
  // Bytes that are not valid UTF-8 are turned away before they reach the marker parser.
  if (!text || !is_valid_utf8(*text)) return false;
  auto parsed = read_local_trust_marker(*text);
  return parsed && parsed->version == 2 && parsed->managedBy == "Lirn local links" &&
         parsed->host == kLocalLinkHost;
}

LocalHttpsMaterialState classify_local_https_material(const std::filesystem::path& cert,
                                                      const std::filesystem::path& key,
                                                      const std::filesystem::path& marker) {
  const bool c = is_file(cert);
  const bool k = is_file(key);
  const bool m = is_file(marker);
  // Without a marker, even a lone certificate or key is reported as a problem, because nothing
  // shows that Lirn manages it.
  if (!m) {
    if (!c && !k) return HttpsMaterialMissing{};
    return HttpsMaterialProblem{std::string(kNotMarked)};
  }
  const bool r = local_trust_marker_is_recognized(marker);
  // A marker on its own is merely incomplete if recognized; otherwise it gets its own message, as
  // there is no certificate material to speak of.
  if (!c && !k) {
    if (r) return HttpsMaterialIncomplete{};
    return HttpsMaterialProblem{"Lirn local HTTPS marker is not recognized."};
  }
  if (!r) return HttpsMaterialProblem{std::string(kNotMarked)};
  // Tested after the marker, so a half-present pair counts as incomplete only when the marker
  // vouches for it.
  if (!c || !k) return HttpsMaterialIncomplete{};
  // All three files were found above, so this loop is about access: one file with group or other
  // bits is enough to refuse the set.
  for (const auto* path : {&cert, &key, &marker}) {
    if (!owner_only(*path))
      return HttpsMaterialProblem{"Lirn local HTTPS certificate material is not owner-only."};
  }
  return HttpsMaterialReady{};
}

InstallRecord inspect_local_https_material(const std::filesystem::path& app_data_dir) {
  const auto dir = app_data_dir / kLocalLinksDir;
  const auto cert = dir / "lirn-localhost.pem";
  const auto state = classify_local_https_material(cert, dir / "lirn-localhost-key.pem",
                                                   dir / "lirn-localhost.json");
  InstallRecord record;
  record.updatedAt = now_unix_ms();
  // Ready material still reports notDetected, since approval is outstanding; the path and version
  // set here tell it apart from the last branch.
  if (std::holds_alternative<HttpsMaterialReady>(state)) {
    record.state = InstallState::notDetected;
    record.path = cert.string();
    record.installedVersion = std::string(kBuildVersion);
    record.message =
        "Lirn local HTTPS certificate material is ready; approval is needed for polished links.";
  } else if (const auto* problem = std::get_if<HttpsMaterialProblem>(&state)) {
    record.state = InstallState::repairRequired;
    record.message = problem->message;
  } else {
    // Missing and incomplete material both end here and look the same to the caller.
    record.state = InstallState::notDetected;
    record.message = "Lirn local HTTPS certificate material is not prepared.";
  }
  return record;
}

}  // namespace lirn::bridge::setup
