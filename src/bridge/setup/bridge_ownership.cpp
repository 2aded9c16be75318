/*
 * Turns a start context into either a running server or the finding that another process serves. A
 * start tries the discovery record, then the preferred port, then clearing an orphan, then the
 * fallback ports, and each successful bind leads into the same start routine. The record is read
 * afresh at each check because another process may publish one in between. The slot methods wrap
 * this under one mutex and keep the kind and the bridge pointer in step.
 */
#include "bridge/setup/bridge_ownership.h"

#include <thread>

#include "bridge/records/document_registry.h"
#include "bridge/records/link_ports.h"
#include "bridge/setup/health_probe.h"
#include "bridge/setup/port_owner.h"

namespace lirn::bridge::setup {
namespace {

using Kind = BridgeStartError::Kind;

// A record that can't be read counts as no record, so the start goes on to binding instead of
// failing.
std::optional<DiscoveryRecord> read_record(const std::filesystem::path& path) {
  auto record = read_discovery_record(path);
  if (!record) return std::nullopt;
  return std::move(*record);
}

// A live bridge on another port doesn't explain why this port is taken. With 9899 in the record
// and 9898 asked for, the result is false and no probe is sent.
bool record_on_port_serves(const std::optional<DiscoveryRecord>& record, std::uint16_t port) {
  return record && record->port == port && discovery_record_serves(*record);
}

std::expected<BridgeStartOutcome, BridgeStartError> start_on(ListenerPair listeners,
                                                             const BridgeStartContext& context,
                                                             bool fallback) {
  const auto& config = context.config;
  auto bridge = start_bridge_server(std::move(listeners), context);
  if (!bridge) return std::unexpected(bridge.error());
  if (config.servesLinkPorts) {
    // A port the system picked is not worth keeping for 30 days: nobody can
    // find it again once this run ends.
    bool picked_by_system = std::find(config.fallbackPorts.begin(), config.fallbackPorts.end(),
                                      (*bridge)->port()) == config.fallbackPorts.end();
    // A start that falls back to 9901 records that port; one on the preferred port passes fallback
    // as false and records nothing.
    if (fallback && !picked_by_system)
      record_link_port_now(context.app_data_dir, (*bridge)->port());
    serve_link_ports(**bridge, load_link_ports(context.app_data_dir, config.link_ports_config()));
  }
  // Only a fallback start has a preferred port to win back. Moving the unique_ptr in the return
  // leaves the bridge object at its address, so references to it stay good.
  if (fallback) start_take_back_thread(**bridge);
  return BridgeStartOutcome{std::move(*bridge)};
}

}  // namespace

// Owning the port is the second proof, so a bridge too busy to answer the probe in time still
// counts as serving.
bool discovery_record_serves(const DiscoveryRecord& record) {
  if (probe_bridge_health(record)) return true;
  auto owner = port_owner_pid(record.port);
  return owner && *owner == record.processId && record.processId > 1;
}

BridgeRuntimeMetadata in_app_bridge_owner() {
  return BridgeRuntimeMetadata{OwnerKind::app, "Lirn app", std::string(kBuildVersion)};
}

BridgeRuntimeMetadata background_helper_owner() {
  return BridgeRuntimeMetadata{OwnerKind::backgroundHelper, "Lirn background bridge",
                               std::string(kBuildVersion)};
}

std::expected<BridgeStartOutcome, BridgeStartError> bind_and_start_bridge(
    const BridgeStartContext& context) {
  const auto& config = context.config;
  const auto discovery = discovery_record_path(context.app_data_dir);

  // This comes before any bind, so a bridge alive on 9903 is adopted even when 9898 is free.
  if (auto record = read_record(discovery); record && discovery_record_serves(*record)) {
    return BridgeStartOutcome{ExternalBridge{}};
  }

  auto bound = bind_preferred_listeners(config);
  if (bound) return start_on(std::move(*bound), context, false);
  // Only the text alternative of the error ends the start; the other one goes on to the steps
  // below.
  if (auto* error = std::get_if<std::string>(&bound.error())) {
    return std::unexpected(BridgeStartError{Kind::LoopbackBindFailed, *error});
  }

  // Another process may have taken the port and written its record since the first read.
  if (record_on_port_serves(read_record(discovery), config.preferredPort)) {
    return BridgeStartOutcome{ExternalBridge{}};
  }

  if (end_orphaned_bridge_helper(config.preferredPort, discovery)) {
    // An ended process may release the port with a delay, so 40 tries with 50 ms sleeps allow
    // about 2 seconds plus the time of the checks. Here every bind error means "not yet", even the
    // text kind that ended the start above.
    for (int attempt = 0; attempt < 40; ++attempt) {
      if (auto retry = bind_preferred_listeners(config)) {
        return start_on(std::move(*retry), context, false);
      }
      // Another starting process can win the freed port, and then its bridge is adopted.
      if (record_on_port_serves(read_record(discovery), config.preferredPort)) {
        return BridgeStartOutcome{ExternalBridge{}};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  auto fallback = bind_fallback_listeners(config);
  if (!fallback)
    return std::unexpected(BridgeStartError{Kind::LoopbackBindFailed, fallback.error()});
  return start_on(std::move(*fallback), context, true);
}

BridgeOwnership::SlotKind BridgeOwnership::kind() const {
  std::lock_guard lock(mutex_);
  return kind_;
}

// Callers hold mutex_, which isn't recursive, so neither this method nor the factory may call a
// method that locks it. The factory runs again for each start.
std::expected<BridgeStartOutcome, BridgeStartError> BridgeOwnership::start_with_defaults() {
  auto context = factory_();
  if (!context) return std::unexpected(context.error());
  return bind_and_start_bridge(*context);
}

std::expected<void, BridgeStartError> BridgeOwnership::start_at_launch() {
  std::lock_guard lock(mutex_);
  if (kind_ != SlotKind::empty) return {};
  auto outcome = start_with_defaults();
  // A failed start leaves the slot empty, so a later call can try again.
  if (!outcome) return std::unexpected(outcome.error());
  if (auto* running = std::get_if<std::unique_ptr<RunningBridge>>(&*outcome)) {
    running_ = std::move(*running);
    kind_ = SlotKind::running;
  } else {
    kind_ = SlotKind::external;
  }
  return {};
}

std::expected<bool, std::string> BridgeOwnership::ensure() {
  std::lock_guard lock(mutex_);
  if (kind_ == SlotKind::running) return true;
  // An external slot goes through a full start again, so it turns into running here once the other
  // bridge is gone. On an error the slot keeps its kind.
  auto outcome = start_with_defaults();
  if (!outcome) return std::unexpected(outcome.error().display());
  if (auto* running = std::get_if<std::unique_ptr<RunningBridge>>(&*outcome)) {
    running_ = std::move(*running);
    kind_ = SlotKind::running;
    return true;
  }
  kind_ = SlotKind::external;
  return false;
}

std::expected<std::string, std::string> BridgeOwnership::register_document(
    const std::string& path, const std::optional<std::string>& asset_root) {
  std::lock_guard lock(mutex_);
  if (kind_ != SlotKind::running || !running_) return std::unexpected(std::string(kNotRunningHere));
  // The view points into asset_root, which outlives the registration call.
  std::optional<std::string_view> root;
  if (asset_root) root = *asset_root;
  auto registered = bridge::register_document(running_->registry(), path, root);
  if (!registered) return std::unexpected(registered.error().message());
  return running_->base_url() + "/d/" + registered->token;
}

void BridgeOwnership::stop() {
  std::lock_guard lock(mutex_);
  if (running_) {
    running_->stop();
    // A repeated stop finds running_ null and leaves stopped_ alone; stopping a newer bridge
    // replaces it.
    stopped_ = std::move(running_);
  }
  kind_ = SlotKind::empty;
}

bool BridgeOwnership::wait_drained(std::chrono::milliseconds timeout) {
  // The local shared_ptr keeps the bridge alive while the wait runs without the lock, so other
  // calls aren't held up for the timeout. With nothing stopped the answer is true.
  std::shared_ptr<RunningBridge> stopped;
  {
    std::lock_guard lock(mutex_);
    stopped = stopped_;
  }
  return !stopped || stopped->wait_drained(timeout);
}

// The lock covers reading the pointer, not the caller's use of it.
RunningBridge* BridgeOwnership::running() {
  std::lock_guard lock(mutex_);
  return running_.get();
}

}  // namespace lirn::bridge::setup
