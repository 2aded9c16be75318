/*
 * Writes the report of the doctor command and the agent skill text. doctor_command gathers the
 * state of settings, helper, shims, proxy, trust material and discovery, then turns each finding
 * into a line. A failed check becomes part of the report instead of ending it; without an app data
 * directory there is nothing to inspect, and the command fails. The discovery record is read once
 * and feeds the health probe and the port lines.
 */
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "bin/lirn-bridge/lib/cli.h"
#include "bridge/records/agent_bridge_settings.h"
#include "bridge/setup/agent_skill.h"
#include "bridge/setup/cli_shim.h"
#include "bridge/setup/helper_lookup.h"
#include "bridge/setup/local_https_material.h"
#include "bridge/setup/local_links.h"
#include "bridge/setup/local_route_owner.h"
#include "bridge/setup/port_owner.h"
#include "common/time.h"
#include "common/utf8.h"
#include "platform/directories.h"

namespace lirn::bridge::cli {
namespace {

template <typename E>
std::string capitalised(E value) {
  std::string name(enum_name(value));
  // Only the first letter changes; the rest keeps the spelling of enum_name. The cast to unsigned
  // char matters because toupper is undefined for negative char values.
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

// File names on POSIX are plain bytes, so text that isn't UTF-8 is converted with loss. The result
// is for display and records, not for opening files.
std::string text_of(const std::filesystem::path& path) { return utf8_lossy(path.string()); }

bool present(const std::filesystem::path& path) {
  // stat follows links, so a dangling link counts as absent, and so does a path whose parent may
  // not be searched.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// A directory of PATH holds an executable regular file named lirn-bridge.
bool cli_on_path() {
  const char* value = std::getenv("PATH");
  if (!value) return false;
  std::string_view list(value);
  std::size_t start = 0;
  // The comparison includes the size so that an empty last entry is still seen. For "/bin:" the
  // first pass ends at 4 and start becomes 5, equal to the size; the second pass yields an empty
  // entry, and start becomes 6, which ends the loop.
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string_view::npos) end = list.size();
    std::string dir(list.substr(start, end - start));
    // An empty PATH entry means the current directory by POSIX convention.
    if (dir.empty()) dir = ".";
    const auto candidate = std::filesystem::path(dir) / setup::kShimName;
    struct stat info {};
    // Directories usually carry the execute bit too, hence the test for a regular file. A link to
    // an executable passes, as stat looks at its target.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string install_record_summary(const InstallRecord& record) {
  // Version and message are each left out when absent. A state shown as Installed with version 1.2
  // and message Ready gives "Installed version 1.2 - Ready".
  std::string out = capitalised(record.state);
  if (record.installedVersion) out += " version " + *record.installedVersion;
  if (record.message) out += " - " + *record.message;
  return out;
}

InstallRecord inspect_local_proxy_artifact() {
  InstallRecord record;
  record.updatedAt = now_unix_ms();
  if (auto proxy = setup::locate_local_proxy_program()) {
    record.state = InstallState::installed;
    record.path = text_of(*proxy);
    // This is the build version of the running program, not one read from the proxy that was
    // found.
    record.installedVersion = std::string(kBuildVersion);
    record.message = "Lirn local proxy artifact is available.";
  } else {
    record.state = InstallState::notDetected;
    record.message = proxy.error();
  }
  return record;
}

CliResult doctor_command() {
  auto dir_opt = cli_app_data_dir();
  if (!dir_opt) return std::unexpected(std::string(kNoAppDataDir));
  const std::filesystem::path dir = *dir_opt;

  // A plain read, where url_command uses the migrating one, so the report shows what this data
  // directory itself holds.
  auto loaded = load_agent_bridge_settings(dir / kAgentBridgeSettingsFileName);
  auto helper = setup::resolve_bridge_helper_path();
  // Stays empty when the lookup fails, so the shims are still inspected; the lookup's error is
  // printed on the helper line further down.
  std::optional<std::filesystem::path> helper_path;
  if (helper) helper_path = *helper;
  auto shims = setup::inspect_cli_shims(dir, helper_path, loaded.settings.cliShim);
  auto proxy = inspect_local_proxy_artifact();
  auto route_owner = setup::inspect_local_route_owner(dir);
  auto trust = setup::inspect_local_https_material(dir);
  auto discovery = read_discovery(discovery_record_path(dir));

  std::vector<std::string> lines;
  lines.emplace_back("Lirn Agent Bridge Doctor");
  lines.push_back("App data: " + text_of(dir));
  if (auto legacy = platform::legacy_app_data_dir()) {
    lines.push_back("Legacy app data: " + (present(*legacy) ? "present at " + text_of(*legacy)
                                                            : std::string("not found")));
  }
  // Settings with an issue are shown as disabled even if their enabled flag is set, matching
  // url_command, which refuses to go on in both cases.
  lines.push_back(std::string("Settings: ") +
                  (loaded.settings.enabled && !loaded.issue ? "enabled" : "disabled"));
  if (loaded.issue) lines.push_back("Settings issue: " + capitalised(loaded.issue->kind));
  lines.push_back("Helper binary: " + (helper ? text_of(*helper) : helper.error()));
  if (discovery) {
    lines.push_back(fmt::format("Discovery: port {} pid {} {} {}", discovery->port,
                                discovery->processId, capitalised(discovery->owner.ownerKind),
                                discovery->owner.ownerLabel));
    auto health = probe_health(*discovery);
    if (health) {
      lines.push_back(fmt::format("Health: {} on port {} {} {}", health->status, health->port,
                                  capitalised(health->owner.ownerKind), health->owner.ownerLabel));
    } else {
      lines.push_back("Health: " + bridge_call_error_text(health.error()));
    }
    // Shown only when the record names a port other than 9898: a record with 9899 adds the line,
    // one with 9898 doesn't. If the holder can't be named, the text says "another app".
    if (discovery->port != 9898) {
      const std::string owner = setup::port_owner_name(9898).value_or("another app");
      lines.push_back("Link port: 9898 is held by " + owner +
                      " \u2014 links made before won't open until it quits; the bridge takes the "
                      "port back on its own");
    }
  } else {
    // Without a record there is no port to probe, so the same error fills both lines and the
    // report keeps its shape.
    const std::string error = bridge_call_error_text(discovery.error());
    lines.push_back("Discovery: " + error);
    lines.push_back("Health: " + error);
  }
  lines.push_back("CLI shim: " + shims.record.message.value_or(capitalised(shims.record.state)));
  lines.push_back(fmt::format("CLI fallback: {} ({})", text_of(shims.fallbackPath),
                              setup::cli_shim_state_name(shims.fallback.state)));
  if (shims.plainPath) {
    lines.push_back(fmt::format("CLI command: {} ({})", text_of(*shims.plainPath),
                                setup::cli_shim_state_name(shims.plain.state)));
  } else {
    lines.emplace_back("CLI command: unavailable");
  }
  lines.push_back(std::string("CLI on PATH: ") + (cli_on_path() ? "yes" : "no"));
  if (const auto& recorded = loaded.settings.cliShim.path) {
    // The recorded path is stale if inspection found no path or a different one. The identifier
    // searched for here marks it stale even when both paths agree.
    if (!shims.record.path || *shims.record.path != *recorded ||
        recorded->find("com.tamsen.lirn") != std::string::npos) {
      lines.push_back("Recorded CLI path: " + *recorded + " (stale)");
    }
  }
  auto summary = setup::local_links_summary(route_owner);
  // The route owner's summary wins when it reports actionNeeded or disabled; otherwise the links
  // saved in the settings are shown. All the local links lines below read from this one choice, so
  // they can't mix the two sources.
  const LocalLinksRecord& links =
      summary.state == LocalLinksState::actionNeeded || summary.state == LocalLinksState::disabled
          ? summary
          : loaded.settings.localLinks;
  lines.push_back(fmt::format("Lirn local links: {} ({})", capitalised(links.selectedMode),
                              capitalised(links.state)));
  lines.push_back("Lirn local links provider: " + capitalised(links.provider));
  lines.push_back("Lirn local links proxy: " + capitalised(links.proxy));
  lines.push_back("Lirn local links trust: " + capitalised(links.trust));
  lines.push_back("Lirn local proxy artifact: " + install_record_summary(proxy));
  lines.push_back("Lirn local route owner: " + install_record_summary(route_owner));
  lines.push_back("Lirn local trust material: " + install_record_summary(trust));
  if (links.fallbackReason) lines.push_back("Lirn local links fallback: " + *links.fallbackReason);

  std::string report;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Newlines go between lines only, because main adds the final one after any command's text.
    if (i) report += '\n';
    report += lines[i];
  }
  return report;
}

CliResult print_skill_command() {
  // The bare name is the last resort, kept when there is neither a fallback shim nor a known path
  // of this executable. The shim is preferred over the executable's own path.
  std::filesystem::path command = "lirn-bridge";
  std::error_code ec;
  auto dir = cli_app_data_dir();
  // The error_code overload makes a failed lookup return false instead of throwing, so the next
  // choice is tried.
  if (dir && std::filesystem::is_regular_file(setup::fallback_cli_shim_path(*dir), ec)) {
    command = setup::fallback_cli_shim_path(*dir);
  } else if (auto self = setup::own_executable_path()) {
    command = *self;
  }
  return setup::render_agent_skill_text(command);
}

}  // namespace lirn::bridge::cli
