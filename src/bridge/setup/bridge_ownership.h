#pragma once

// Who serves the bridge for one application data directory: adopt the bridge
// the discovery file names when it is alive, else bind the preferred port
// (clearing an orphaned helper off it), else a fallback port with the
// take-back thread.
//
// BridgeOwnership is the process's slot (empty, external or running) behind
// one lock, held for a whole start, registration or stop so they take turns.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "bridge/setup/running_bridge.h"
#include "common/bridge_start_error.h"

namespace lirn::bridge::setup {

inline constexpr std::string_view kNotRunningHere =
    "Lirn Bridge is not running here. Open Lirn and try again.";

// Another process serves the bridge.
struct ExternalBridge {};

using BridgeStartOutcome = std::variant<std::unique_ptr<RunningBridge>, ExternalBridge>;

// The discovery record's bridge serves: it proves the record's proxy secret,
// or the process on its port is the one it names (and not pid 0 or 1).
bool discovery_record_serves(const DiscoveryRecord& record);

std::expected<BridgeStartOutcome, BridgeStartError> bind_and_start_bridge(
    const BridgeStartContext& context);

// The owner records of the two programs.
BridgeRuntimeMetadata in_app_bridge_owner();
BridgeRuntimeMetadata background_helper_owner();

class BridgeOwnership {
 public:
  // Builds the start's context (app data directory, assets, owner, runtime);
  // its error ends the start.
  using ContextFactory = std::function<std::expected<BridgeStartContext, BridgeStartError>()>;

  explicit BridgeOwnership(ContextFactory factory) : factory_(std::move(factory)) {}
  ~BridgeOwnership() { stop(); }

  enum class SlotKind { empty, external, running };
  SlotKind kind() const;

  // Starts only from the empty slot.
  std::expected<void, BridgeStartError> start_at_launch();
  // true: this process serves; false: another one does; else the error text.
  // An adopted bridge is checked again on every call.
  std::expected<bool, std::string> ensure();
  // Registers a file with the bridge this process serves; the document URL.
  std::expected<std::string, std::string> register_document(
      const std::string& path, const std::optional<std::string>& asset_root);
  // Stops a bridge this process serves; an external slot just becomes empty.
  void stop();
  // After stop: waits (bounded) for the server tasks to drain.
  bool wait_drained(std::chrono::milliseconds timeout);

  // The running bridge, or null (for status and tests).
  RunningBridge* running();

 private:
  std::expected<BridgeStartOutcome, BridgeStartError> start_with_defaults();

  ContextFactory factory_;
  mutable std::mutex mutex_;
  SlotKind kind_ = SlotKind::empty;
  std::unique_ptr<RunningBridge> running_;
  std::shared_ptr<RunningBridge> stopped_;  // kept until drained
};

}  // namespace lirn::bridge::setup
