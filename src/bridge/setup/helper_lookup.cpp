/*
 * Finds the helper program, checks that it has a web page to serve, and starts or replaces it. The
 * refresh runs from settings to helper lookup to page check, and only then compares the build in
 * the discovery file with this one. Stopping the old helper is left to the health probe code.
 * Failures to start the helper are dropped, so a successful refresh doesn't prove that a helper
 * runs.
 */
#include "bridge/setup/helper_lookup.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "bridge/records/discovery_record.h"
#include "bridge/records/owner_record.h"
#include "bridge/setup/health_probe.h"
#include "bridge/setup/login_item.h"
#include "platform/detached_process.h"
#include "platform/directories.h"

namespace lirn::bridge::setup {
namespace {

// The error_code form doesn't throw for a missing or unreachable path; it reads as false.
bool regular_file_at(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::expected<std::filesystem::path, std::string> own_executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  std::string text = path.string();
  // Linux adds this suffix to the link when the running file was removed or replaced, as in an
  // upgrade. "/opt/lirn/bin/Lirn (deleted)" becomes "/opt/lirn/bin/Lirn", which may now be a new
  // file or none.
  constexpr std::string_view deleted = " (deleted)";
  if (text.ends_with(deleted)) text.resize(text.size() - deleted.size());
  return std::filesystem::path(text);
}

std::expected<std::filesystem::path, std::string> resolve_bridge_helper_path() {
  std::filesystem::path candidate;
  // A set variable decides alone: if it names no regular file the result is an error, and the
  // program's own directory isn't tried.
  if (const char* value = std::getenv(kHelperPathVariable.data())) {
    candidate = value;
  } else {
    auto self = own_executable_path();
    if (!self) return std::unexpected("Could not locate current executable: " + self.error());
    // The helper resolves to itself; another program looks for the helper beside its own file.
    candidate =
        self->filename() == kHelperProgramName ? *self : self->parent_path() / kHelperProgramName;
  }
  if (!regular_file_at(candidate)) {
    return std::unexpected("Agent Bridge helper binary is missing: " + candidate.string());
  }
  return candidate;
}

// The order is the search order. For /opt/lirn/bin it gives /opt/lirn/bin/assets,
// /opt/lirn/Resources/bridge-assets, /opt/lirn/bin/bridge-assets and /opt/lirn/share/lirn/web.
std::vector<std::filesystem::path> bundled_asset_candidates(
    const std::filesystem::path& program_dir) {
  std::vector<std::filesystem::path> out;
  out.push_back(program_dir / "assets");
  // The parent path of "/" is "/" itself, so the second test leaves out parent entries at the
  // root.
  if (program_dir.has_parent_path() && program_dir.parent_path() != program_dir) {
    out.push_back(program_dir.parent_path() / "Resources" / "bridge-assets");
  }
  out.push_back(program_dir / "bridge-assets");
  // An installation (and the build tree) keeps the page in share/lirn/web.
  if (program_dir.has_parent_path() && program_dir.parent_path() != program_dir) {
    out.push_back(program_dir.parent_path() / "share" / "lirn" / "web");
  }
  return out;
}

bool holds_browser_app(const std::filesystem::path& dir) {
  return regular_file_at(dir / "index.html");
}

bool helper_has_browser_app(const std::filesystem::path& helper) {
  // Being set is enough; the variable's value isn't looked at.
  if (std::getenv(kAllowUnbundledHelperVariable.data())) return true;
  if (!helper.has_parent_path()) return false;
  for (const auto& dir : bundled_asset_candidates(helper.parent_path())) {
    if (holds_browser_app(dir)) return true;
  }
  return false;
}

// A helper that can't be found gives false, so true means it exists but has no page.
bool helper_lacks_browser_app() {
  auto helper = resolve_bridge_helper_path();
  return helper && !helper_has_browser_app(*helper);
}

std::expected<void, std::string> spawn_detached(
    const std::filesystem::path& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& env) {
  // The program's path becomes argv[0], and the given arguments follow it.
  platform::DetachedProgram detached{.argv = {program.string()}, .environment = env};
  detached.argv.insert(detached.argv.end(), args.begin(), args.end());
  if (auto started = platform::spawn_detached(detached); !started) {
    return std::unexpected(std::string(std::strerror(started.error())));
  }
  return {};
}

// The data directory travels in the environment, so the helper works on the same one as its
// caller.
void spawn_bridge_helper(const std::filesystem::path& helper,
                         const std::filesystem::path& app_data_dir) {
  (void)spawn_detached(helper, {"serve"},
                       {{std::string(platform::kBridgeAppDataDirVariable), app_data_dir.string()}});
}

void start_bridge_helper_detached() {
  auto helper = resolve_bridge_helper_path();
  if (!helper) return;
  auto dir = platform::data_dir_with_identifier(platform::kAppIdentifier);
  if (!dir) return;
  spawn_bridge_helper(*helper, *dir);
}

// True means a replacement was attempted, not that it runs. Only a background helper of another
// build is replaced, so an in-app bridge is left alone.
bool refresh_helper_from_discovery(const std::filesystem::path& app_data_dir,
                                   const AgentBridgeSettings& settings,
                                   const std::filesystem::path& helper) {
  auto record = read_discovery_record(discovery_record_path(app_data_dir));
  if (!record || !settings.enabled) return false;
  if (record->owner.ownerKind != OwnerKind::backgroundHelper) return false;
  if (record->owner.buildVersion == kBuildVersion) return false;
  if (!settings.startAtLogin) {
    // Without start at login the new helper starts only after the old one was ended; otherwise
    // nothing changes.
    if (!stop_bridge_helper_from_discovery(app_data_dir)) return false;
    spawn_bridge_helper(helper, app_data_dir);
    return true;
  }
  (void)stop_bridge_helper_from_discovery(app_data_dir);
  (void)set_login_item(true, InstallRecord{});
  // With start at login the helper is started whatever the stop and the login item returned.
  spawn_bridge_helper(helper, app_data_dir);
  return true;
}

std::expected<void, std::string> refresh_bridge_helper(
    const std::expected<std::filesystem::path, std::string>& app_data_dir) {
  if (!app_data_dir) {
    return std::unexpected("Agent Bridge settings directory unavailable: " + app_data_dir.error());
  }
  auto loaded = load_or_migrate_agent_bridge_settings(*app_data_dir);
  if (!loaded) return std::unexpected(loaded.error());
  // Settings loaded with an issue leave the helper untouched, yet the call succeeds; a helper
  // without its page is treated the same way below.
  if (loaded->issue) return {};
  auto helper = resolve_bridge_helper_path();
  if (!helper) return std::unexpected(helper.error());
  if (!helper_has_browser_app(*helper)) return {};
  (void)refresh_helper_from_discovery(*app_data_dir, loaded->settings, *helper);
  return {};
}

}  // namespace lirn::bridge::setup
