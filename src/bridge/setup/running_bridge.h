#pragma once

// A bridge this process serves: its listeners, the discovery file it wrote,
// its registry, and the two upkeep threads (former link ports that were busy,
// and taking the preferred port back after a fallback start).
//
// Thread-safety: the public methods may be called from any thread. The
// address list and the base URL each have their own lock; no method takes
// both at once.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/http/asset_source.h"
#include "bridge/http/server.h"
#include "bridge/http/shutdown_signal.h"
#include "bridge/http/state.h"
#include "bridge/records/discovery_record.h"
#include "bridge/setup/bridge_config.h"
#include "bridge/setup/listeners.h"
#include "common/bridge_start_error.h"

namespace lirn::bridge::setup {

// What a start needs besides its sockets.
struct BridgeStartContext {
  std::filesystem::path app_data_dir;
  BridgeConfig config;
  std::shared_ptr<const http::AssetSource> assets;
  BridgeRuntimeMetadata owner;
  http::ServerExecutors executors;
  http::DesktopLauncher launcher;
  http::ServerLimits limits = {};
};

class RunningBridge {
 public:
  ~RunningBridge();  // stops when still running
  RunningBridge(const RunningBridge&) = delete;
  RunningBridge& operator=(const RunningBridge&) = delete;

  // The port the discovery file names (the preferred one after a take-back).
  std::uint16_t port() const;
  // "http://127.0.0.1:<port>" of that port.
  std::string base_url() const;
  const DocumentRegistry& registry() const;
  // The record as this bridge wrote it (with the port it names now).
  DiscoveryRecord discovery_record() const;
  // "127.0.0.1:9898", "[::1]:9898", ... of every listener.
  std::vector<std::string> addresses() const;

  // Sets the shutdown signal, ends the upkeep threads and removes the
  // discovery file when it still names this process. Server tasks drain on
  // their own; see wait_drained.
  void stop();
  // True when every server task has ended within `timeout` (after stop).
  bool wait_drained(std::chrono::milliseconds timeout);

  struct Shared;

 private:
  friend std::expected<std::unique_ptr<RunningBridge>, BridgeStartError> start_bridge_server(
      ListenerPair listeners, const BridgeStartContext& context);
  friend void serve_link_ports(RunningBridge& bridge, std::vector<std::uint16_t> ports);
  friend void start_take_back_thread(RunningBridge& bridge);
  RunningBridge() = default;

  std::shared_ptr<Shared> shared_;
  http::ShutdownSender sender_;
  std::mutex threads_mutex_;
  std::vector<std::thread> threads_;
  bool stopped_ = false;
};

// Secrets, discovery file, registry, one server task per listener, and the
// "bridge listening on http://..." lines.
std::expected<std::unique_ptr<RunningBridge>, BridgeStartError> start_bridge_server(
    ListenerPair listeners, const BridgeStartContext& context);

// Serves the former link ports it can now and retries the rest every interval.
void serve_link_ports(RunningBridge& bridge, std::vector<std::uint16_t> ports);

// Every interval, binds the preferred port; once it has, serves it too and
// rewrites the discovery file to name it.
void start_take_back_thread(RunningBridge& bridge);

}  // namespace lirn::bridge::setup
