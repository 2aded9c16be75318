/*
 * Installs, repairs, reconciles and switches off the Agent Bridge by editing its stored settings
 * together with the shims, skills and login item they describe. Each public operation first
 * unwraps the data directory, then changes the settings in a callback run by
 * update_agent_bridge_settings. That callback returns true to save, false to leave the file alone,
 * or an error that becomes the operation's result. Work that depends on the outcome, such as
 * starting the helper, comes after the update has succeeded.
 */
#include "bridge/setup/agent_bridge_setup.h"

#include <utility>
#include <vector>

#include "bridge/setup/agent_skill.h"
#include "bridge/setup/cli_shim.h"
#include "bridge/setup/helper_lookup.h"
#include "bridge/setup/local_https_material.h"
#include "bridge/setup/local_links.h"
#include "bridge/setup/local_route_owner.h"
#include "bridge/setup/login_item.h"
#include "common/time.h"

namespace lirn::bridge::setup {
namespace {

namespace fs = std::filesystem;
using Change = std::expected<bool, std::string>;

constexpr std::string_view kAfterSetup = "Available after Agent Bridge setup.";

std::expected<fs::path, std::string> directory(const AppDataDir& app_data_dir) {
  if (!app_data_dir)
    return std::unexpected("Agent Bridge settings directory unavailable: " + app_data_dir.error());
  return *app_data_dir;
}

std::string shim_failure(const std::string& error) {
  return "Failed to install Agent Bridge CLI shim: " + error;
}

InstallRecord pretty_url_record(InstallState state, std::string_view message) {
  InstallRecord record;
  record.state = state;
  record.message = std::string(message);
  return record;
}

LocalLinksRecord disabled_local_links() {
  LocalLinksRecord record;
  record.state = LocalLinksState::disabled;
  record.selectedMode = LocalLinkMode::directLoopback;
  record.provider = LinkProvider::directLoopback;
  record.proxy = LocalProxyState::unavailable;
  record.trust = TrustState::unavailable;
  record.message = std::string(kAfterSetup);
  return record;
}

// Inspections stamp every record with the time they ran; a record that only
// differs from the stored one in that stamp has not changed, and keeping the
// stored one lets an unchanged start-up save nothing.
template <class Record>
void keep_stored_if_unchanged(Record& fresh, const Record& stored) {
  // Only the stamp is aligned before the whole records are compared. If just updatedAt differs,
  // say 5 stored and 9 fresh, the record goes back to 5; if anything else differs, the fresh
  // record stays with its new stamp.
  Record aligned = fresh;
  aligned.updatedAt = stored.updatedAt;
  if (aligned == stored) fresh = stored;
}

// Tells two failures apart: a failed lookup passes on its own error, while a helper that was found
// but has no browser app gives kNoBrowserAppMessage.
std::expected<fs::path, std::string> helper_with_browser_app(const SetupServices& services) {
  auto helper = services.resolve_helper();
  if (!helper) return std::unexpected(helper.error());
  if (!services.helper_has_browser_app(*helper))
    return std::unexpected(std::string(kNoBrowserAppMessage));
  return *helper;
}

}  // namespace

SetupServices default_setup_services() {
  return SetupServices{
      .resolve_helper = resolve_bridge_helper_path,
      .helper_has_browser_app =
          [](const fs::path& helper) { return setup::helper_has_browser_app(helper); },
      .set_login_item =
          [](bool on, const InstallRecord& previous) {
            return setup::set_login_item(on, previous);
          },
      .remove_login_item = [] { return setup::remove_login_item(); },
      .refresh_helper = refresh_helper_from_discovery,
      .spawn_helper = spawn_bridge_helper,
      .stop_in_app_bridge = {},
  };
}

// The helper check and the shim install come before the settings update, so a failure in either
// returns with the settings untouched.
std::expected<void, std::string> perform_agent_bridge_setup(const AppDataDir& app_data_dir,
                                                            const SetupServices& services) {
  auto dir = directory(app_data_dir);
  if (!dir) return std::unexpected(dir.error());
  auto helper = helper_with_browser_app(services);
  if (!helper) return std::unexpected(helper.error());
  const InstallRecord trust = inspect_local_https_material(*dir);
  const InstallRecord proxy = inspect_local_route_owner(*dir);
  auto shims = install_cli_shims(*dir, *helper);
  if (!shims) return std::unexpected(shim_failure(shims.error()));
  const auto now = now_unix_ms();

  // Set inside the update and read after it to decide on starting the helper. Settings that are
  // enabled and migrated keep a stored false; enabled but unmigrated ones give true whatever was
  // stored.
  bool start_at_login = true;
  auto saved = update_agent_bridge_settings(*dir, [&](LoadedAgentBridgeSettings& loaded) -> Change {
    loaded.issue.reset();  // setup repairs: it works on the defaults
    auto& s = loaded.settings;
    // A first setup turns start at login on; a repair keeps the user's choice.
    start_at_login = s.enabled && s.backgroundHelperMigrated ? s.startAtLogin : true;
    // Runs before the fields below are set, and its failure becomes the result of the update, so
    // setup is not recorded as completed without a login item result.
    auto login = services.set_login_item(start_at_login, s.loginItem);
    if (!login) return std::unexpected(login.error());
    s.enabled = true;
    s.startAtLogin = start_at_login;
    s.backgroundHelperMigrated = true;
    s.onboardingSeen = true;
    s.setupCompletedAt = now;
    s.lastSetupAttemptedAt = now;
    s.loginItem = *login;
    s.cliShim = shims->record;
    s.localProxy = proxy;
    s.localTrust = trust;
    s.localLinks = local_links_summary(proxy);
    s.prettyUrl =
        pretty_url_record(InstallState::notDetected, "Lirn local links are managed by Lirn.");
    // The skills are given the path of the fallback shim, which is why the shims are installed
    // first.
    s.clients = install_agent_skills(shims->fallbackPath);
    return true;
  });
  // The refresh and the start below work from settings that are already saved. Neither can fail
  // the setup: the refresh result is dropped and the start returns nothing.
  if (!saved) return std::unexpected(saved.error());

  (void)services.refresh_helper(*dir, saved->settings, *helper);
  if (start_at_login) services.spawn_helper(*helper, *dir);
  return {};
}

// Works on its own copy of the settings and saves nothing; the caller stores the result. The
// shims, skills and login item are brought up to date along the way, so a return of none means
// that the settings are equal, not that no step ran.
std::expected<std::optional<AgentBridgeSettings>, std::string> reconcile_installation(
    const fs::path& app_data_dir, AgentBridgeSettings settings, const fs::path& helper,
    const SetupServices& services) {
  if (!settings.enabled) return std::nullopt;
  // Taken before the migration below, so that setting its flag counts as a change and gets saved.
  const AgentBridgeSettings snapshot = settings;
  // Unmigrated settings get start at login switched on once, whatever they held. With the flag
  // set, later runs leave the user's choice alone.
  if (!settings.backgroundHelperMigrated) {
    settings.startAtLogin = true;
    settings.backgroundHelperMigrated = true;
  }

  CliShimReport report = inspect_cli_shims(app_data_dir, helper, settings.cliShim);
  // The order of the cases matters. A fallback shim that is not Current leads to an install even
  // when the plain path has a conflict. With a Current fallback, a conflict stops the install, and
  // so does an installed record equal to the stored one; any other record installs again.
  bool install = true;
  if (report.fallback.state != CliShimState::Current) {
    install = true;
  } else if (report.plainConflict) {
    install = false;  // a foreign file at the plain path is never replaced here
  } else if (report.record.state == InstallState::installed && report.record == settings.cliShim) {
    install = false;
  }
  if (install) {
    auto installed = install_cli_shims(app_data_dir, helper);
    if (!installed) return std::unexpected(shim_failure(installed.error()));
    // The report of the install replaces the inspection, because the skills below take their path
    // from it.
    report = std::move(*installed);
  }
  settings.cliShim = report.record;

  std::vector<ClientInstallRecord> clients;
  for (const auto& entry : agent_skill_directories()) {
    auto record = reconcile_agent_skill(entry.client, entry.directory, report.fallbackPath,
                                        entry.missing_message);
    // Records are matched by client, not by position. A client with no stored record keeps its
    // fresh one, which makes the settings differ and so leads to a save; a stored client that has
    // no directory entry drops out.
    for (const auto& stored : snapshot.clients) {
      if (stored.client == record.client) {
        keep_stored_if_unchanged(record, stored);
        break;
      }
    }
    clients.push_back(std::move(record));
  }
  settings.clients = std::move(clients);
  settings.onboardingSeen = true;

  auto login = services.set_login_item(settings.startAtLogin, settings.loginItem);
  if (!login) return std::unexpected(login.error());
  settings.loginItem = *login;
  // The comparison uses the snapshot, since settings.loginItem has just been overwritten.
  keep_stored_if_unchanged(settings.loginItem, snapshot.loginItem);

  settings.localProxy = inspect_local_route_owner(app_data_dir);
  keep_stored_if_unchanged(settings.localProxy, snapshot.localProxy);
  settings.localTrust = inspect_local_https_material(app_data_dir);
  keep_stored_if_unchanged(settings.localTrust, snapshot.localTrust);
  // Filled only when missing; a new time on each run would make every start-up look like a change.
  if (!settings.setupCompletedAt) settings.setupCompletedAt = now_unix_ms();

  // This whole comparison decides whether the caller saves. It relies on the client, login item,
  // proxy and trust records having gone back to their stored stamps above.
  if (settings == snapshot) return std::nullopt;
  return settings;
}

std::expected<void, std::string> reconcile_agent_bridge(const AppDataDir& app_data_dir,
                                                        const SetupServices& services) {
  auto dir = directory(app_data_dir);
  if (!dir) return std::unexpected(dir.error());
  // A cheap look first: an off or broken bridge takes no lock and runs nothing.
  auto first = load_or_migrate_agent_bridge_settings(*dir);
  if (!first) return std::unexpected(first.error());
  if (first->issue || !first->settings.enabled) return {};
  auto helper = services.resolve_helper();
  if (!helper) return std::unexpected(helper.error());
  // Ends quietly with success, whereas setup reports the same condition as an error.
  if (!services.helper_has_browser_app(*helper)) return {};

  auto current =
      update_agent_bridge_settings(*dir, [&](LoadedAgentBridgeSettings& loaded) -> Change {
        // The first look ran outside this update, so the settings may have changed since; both
        // conditions are tested again on the copy that will be saved.
        if (loaded.issue || !loaded.settings.enabled) return false;
        auto changed = reconcile_installation(*dir, loaded.settings, *helper, services);
        if (!changed) return std::unexpected(changed.error());
        if (!*changed) return false;
        // The first dereference opens the expected, the second the optional inside it; both were
        // checked above.
        loaded.settings = std::move(**changed);
        return true;
      });
  if (!current) return std::unexpected(current.error());
  // Reads the settings returned by the update, not those of the first look. Start at login
  // switched on by the migration therefore starts the helper in this same run.
  if (!current->issue && current->settings.enabled && current->settings.startAtLogin) {
    services.spawn_helper(*helper, *dir);
  }
  return {};
}

// Needs no helper lookup, so the bridge can be switched off when no helper is found or the helper
// has no browser app.
std::expected<void, std::string> perform_agent_bridge_disable(const AppDataDir& app_data_dir,
                                                              const SetupServices& services) {
  auto dir = directory(app_data_dir);
  if (!dir) return std::unexpected(dir.error());
  auto saved = update_agent_bridge_settings(*dir, [&](LoadedAgentBridgeSettings& loaded) -> Change {
    loaded.issue.reset();
    auto& s = loaded.settings;
    s.enabled = false;
    s.startAtLogin = false;
    // Only the state changes here; the other members of the login item record stay as stored.
    s.loginItem.state = InstallState::disabled;
    s.localLinks = disabled_local_links();
    s.localProxy = remove_local_proxy_runtime_config(*dir);
    s.localTrust = inspect_local_https_material(*dir);
    s.prettyUrl = pretty_url_record(InstallState::disabled, kAfterSetup);
    return true;
  });
  if (!saved) return std::unexpected(saved.error());
  if (auto removed = services.remove_login_item(); !removed)
    return std::unexpected(removed.error());
  // Calling an empty std::function throws std::bad_function_call, and the default services leave
  // this one empty.
  if (services.stop_in_app_bridge) services.stop_in_app_bridge();
  return {};
}

std::expected<void, std::string> approve_local_links(const AppDataDir& app_data_dir) {
  auto dir = directory(app_data_dir);
  if (!dir) return std::unexpected(dir.error());
  auto saved = update_agent_bridge_settings(*dir, [&](LoadedAgentBridgeSettings& loaded) -> Change {
    loaded.issue.reset();
    auto& s = loaded.settings;
    if (!s.enabled)
      return std::unexpected(
          std::string("Enable Agent Bridge before approving polished local links."));
    s.localTrust = inspect_local_https_material(*dir);
    s.localProxy = inspect_local_route_owner(*dir);
    // The summary is built from the proxy record, so the inspection above has to come first.
    s.localLinks = local_links_summary(s.localProxy);
    return true;
  });
  if (!saved) return std::unexpected(saved.error());
  return {};
}

// Stores the choice and sets the login item to match. Unlike setup, it does not call spawn_helper
// after the save.
std::expected<void, std::string> set_background_helper(const AppDataDir& app_data_dir, bool enabled,
                                                       const SetupServices& services) {
  auto dir = directory(app_data_dir);
  if (!dir) return std::unexpected(dir.error());
  auto saved = update_agent_bridge_settings(*dir, [&](LoadedAgentBridgeSettings& loaded) -> Change {
    loaded.issue.reset();
    auto& s = loaded.settings;
    if (!s.enabled) {
      return std::unexpected(
          std::string("Enable Agent Bridge before changing background link availability."));
    }
    auto helper = helper_with_browser_app(services);
    if (!helper) return std::unexpected(helper.error());
    s.startAtLogin = enabled;
    // Without this flag the next reconcile_installation would treat the settings as unmigrated and
    // turn a choice of false back to true.
    s.backgroundHelperMigrated = true;
    auto login = services.set_login_item(enabled, s.loginItem);
    if (!login) return std::unexpected(login.error());
    s.loginItem = *login;
    return true;
  });
  if (!saved) return std::unexpected(saved.error());
  return {};
}

std::expected<void, std::string> mark_agent_bridge_onboarding_seen(const AppDataDir& app_data_dir) {
  auto dir = directory(app_data_dir);
  if (!dir) return std::unexpected(dir.error());
  auto saved = update_agent_bridge_settings(*dir, [](LoadedAgentBridgeSettings& loaded) -> Change {
    loaded.issue.reset();
    loaded.settings.onboardingSeen = true;
    // Returns true even if the flag was already set, so each call asks for a save.
    return true;
  });
  if (!saved) return std::unexpected(saved.error());
  return {};
}

}  // namespace lirn::bridge::setup
