/*
 * Connects the desktop shell to the Agent Bridge: it finds the app data directory, loads the
 * bridge settings, starts or stops a bridge in this process and registers documents with it.
 * Starting, stopping and registering all meet in the BridgeSlot held by BridgeState, which they
 * read and change only inside slot.with. Both start paths build their bridge through
 * start_with_defaults and record the result through store. Outside callers get in through the
 * exported wrappers, the shell hooks or the list of setup steps.
 */
#include "desktop/agent_bridge_hooks.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/http/standalone_runtime.h"
#include "bridge/records/agent_bridge_settings.h"
#include "bridge/records/document_registry.h"
#include "bridge/setup/agent_bridge_setup.h"
#include "bridge/setup/bridge_ownership.h"
#include "bridge/setup/desktop_launcher.h"
#include "bridge/setup/helper_lookup.h"
#include "desktop/embedded_asset_source.h"
#include "desktop/shell_hooks.h"
#include "desktop/states/bridge_state.h"
#include "framework/paths.h"

namespace lirn::desktop {
namespace {

constexpr std::string_view kFallbackIdentifier = "co.corvath.lirn";
constexpr std::string_view kNoDataDirectory = "no data directory for this user";

// A null context and an empty identifier both fall back to kFallbackIdentifier, so the one failure
// left is app_data_dir finding no directory.
std::expected<std::filesystem::path, std::string> app_data_directory(AppRef app) {
  const auto* context = app.context();
  std::string_view identifier = context != nullptr && !context->identity.identifier.empty()
                                    ? std::string_view(context->identity.identifier)
                                    : kFallbackIdentifier;
  auto dir = framework::app_data_dir(identifier);
  if (!dir) return std::unexpected(std::string(kNoDataDirectory));
  return *dir;
}

// Server threads use it to the last moment of the process, so it is never
// destroyed.
bridge::http::ServerExecutors bridge_executors() {
  // The static is initialised once, even when first calls race, so a bridge started again after a
  // stop reuses the same runtime.
  static auto* runtime = new bridge::http::StandaloneRuntime();
  return runtime->executors();
}

std::expected<bridge::setup::BridgeStartOutcome, BridgeStartError> start_with_defaults(AppRef app) {
  auto dir = app_data_directory(app);
  if (!dir)
    return std::unexpected(
        BridgeStartError{BridgeStartError::Kind::AppDataDirUnavailable, dir.error()});
  const auto* context = app.context();
  // A missing context does not prevent the start; the bridge then gets a default asset table.
  auto assets = std::make_shared<EmbeddedAssetSource>(
      context != nullptr ? context->assets : framework::AssetTable{{}});
  bridge::setup::BridgeStartContext start{
      .app_data_dir = *dir,
      .config = bridge::setup::BridgeConfig{},
      .assets = std::move(assets),
      .owner = bridge::setup::in_app_bridge_owner(),
      .executors = bridge_executors(),
      .launcher = bridge::setup::launch_desktop_app_with_file,
  };
  return bridge::setup::bind_and_start_bridge(start);
}

// Stores a start's outcome; true when this process now serves.
bool store(BridgeSlot& slot, bridge::setup::BridgeStartOutcome outcome) {
  // The unique_ptr becomes a shared_ptr so that stop can take it out of the slot and go on using
  // it after the lock is released. Any other alternative means that another process serves.
  if (auto* running = std::get_if<std::unique_ptr<RunningBridge>>(&outcome)) {
    slot = BridgeInProcess{std::shared_ptr<RunningBridge>(std::move(*running))};
    return true;
  }
  slot = BridgeServedElsewhere{};
  return false;
}

// An issue reported by the loader is not a failure: the settings still come back, with the second
// field set to true.
std::expected<AgentBridgeLaunchSettings, std::string> load_settings(AppRef app) {
  auto dir = app_data_directory(app);
  if (!dir) return std::unexpected("Agent Bridge settings directory unavailable: " + dir.error());
  auto loaded = bridge::load_or_migrate_agent_bridge_settings(*dir);
  if (!loaded) return std::unexpected(loaded.error());
  return AgentBridgeLaunchSettings{loaded->settings.enabled, loaded->issue.has_value()};
}

// Starts only from BridgeNotStarted, so a bridge found to be served elsewhere is not tried again
// here, unlike in ensure. A missing state counts as success, and a failed start leaves the slot as
// it was.
StepResult start_at_launch(AppRef app) {
  auto* state = app.states().try_get<BridgeState>();
  if (state == nullptr) return {};
  return state->slot.with([&](BridgeSlot& slot) -> StepResult {
    if (!std::holds_alternative<BridgeNotStarted>(slot)) return {};
    auto outcome = start_with_defaults(app);
    if (!outcome) return std::unexpected(outcome.error().display());
    store(slot, std::move(*outcome));
    return {};
  });
}

// Tries a start again when the slot says BridgeServedElsewhere, since that may have changed. The
// start runs under the slot lock, so of two racing callers the second finds BridgeInProcess and
// returns true. A result of false is still a success: another process serves.
std::expected<bool, std::string> ensure(AppRef app) {
  auto* state = app.states().try_get<BridgeState>();
  if (state == nullptr) return std::unexpected(std::string(bridge::setup::kNotRunningHere));
  return state->slot.with([&](BridgeSlot& slot) -> std::expected<bool, std::string> {
    if (std::holds_alternative<BridgeInProcess>(slot)) return true;
    auto outcome = start_with_defaults(app);
    if (!outcome) return std::unexpected(outcome.error().display());
    return store(slot, std::move(*outcome));
  });
}

// Drops the flag from ensure, so the hook also succeeds when another process serves.
StepResult ensure_step(AppRef app) {
  auto served = ensure(app);
  if (!served) return std::unexpected(served.error());
  return {};
}

StepResult refresh_helper(AppRef app) {
  return bridge::setup::refresh_bridge_helper(app_data_directory(app));
}

void stop(AppRef app) {
  auto* state = app.states().try_get<BridgeState>();
  if (state == nullptr) return;
  // Only the stop request and the slot reset happen under the lock. The wait comes afterwards, so
  // other users of the slot are not held up for as much as a second, and the moved pointer keeps
  // the bridge alive meanwhile.
  auto running = state->slot.with([](BridgeSlot& slot) {
    std::shared_ptr<RunningBridge> taken;
    if (auto* in_process = std::get_if<BridgeInProcess>(&slot)) {
      taken = std::move(in_process->bridge);
      if (taken) taken->stop();
    }
    // A bridge another process serves is left running; we just forget it.
    slot = BridgeNotStarted{};
    return taken;
  });
  // Bounded: the exit must not hang on a stalled client.
  if (running) (void)running->wait_drained(std::chrono::milliseconds(1000));
}

}  // namespace

std::expected<std::string, std::string> register_with_in_app_bridge(
    AppRef app, const std::string& path, const std::optional<std::string>& asset_root) {
  const std::string not_running(bridge::setup::kNotRunningHere);
  auto* state = app.states().try_get<BridgeState>();
  if (state == nullptr) return std::unexpected(not_running);
  // The lock is held until the URL is built, so stop cannot take the bridge away between the check
  // and the registration.
  return state->slot.with([&](BridgeSlot& slot) -> std::expected<std::string, std::string> {
    auto* in_process = std::get_if<BridgeInProcess>(&slot);
    if (in_process == nullptr || !in_process->bridge) return std::unexpected(not_running);
    std::optional<std::string_view> root;
    if (asset_root) root = *asset_root;
    auto registered = bridge::register_document(in_process->bridge->registry(), path, root);
    if (!registered) return std::unexpected(registered.error().message());
    return in_process->bridge->base_url() + "/d/" + registered->token;
  });
}

std::expected<std::filesystem::path, std::string> agent_bridge_app_data_dir(AppRef app) {
  return app_data_directory(app);
}

std::expected<bool, std::string> ensure_in_app_bridge(AppRef app) { return ensure(app); }

void stop_in_app_bridge(AppRef app) { stop(app); }

namespace {

StepResult reconcile(AppRef app) {
  return bridge::setup::reconcile_agent_bridge(app_data_directory(app),
                                               bridge::setup::default_setup_services());
}

}  // namespace

// A hook that was set earlier wins, so replacements must be in place before this call; calling it
// again changes nothing.
void install_agent_bridge_hooks() {
  auto& hooks = shell_hooks();
  if (!hooks.load_or_migrate_agent_bridge_settings)
    hooks.load_or_migrate_agent_bridge_settings = load_settings;
  if (!hooks.ensure_in_app_bridge) hooks.ensure_in_app_bridge = ensure_step;
  if (!hooks.stop_in_app_bridge) hooks.stop_in_app_bridge = stop;
}

// The values are matched to the fields by position. The last three have the same type, so swapping
// them would still compile.
AgentBridgeSetupSteps agent_bridge_setup_steps() {
  return {load_settings, start_at_launch, reconcile, refresh_helper};
}

}  // namespace lirn::desktop
