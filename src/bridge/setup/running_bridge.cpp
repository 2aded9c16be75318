/*
 * Starts the bridge's HTTP servers, adds ports to them while they run, and stops them.
 * start_bridge_server writes the discovery file, builds the HTTP state and serves the first
 * listeners; serve_link_ports and start_take_back_thread then add further ports, retrying busy
 * ones on background threads. These threads and the RunningBridge hold one Shared object together,
 * with separate mutexes for addresses, for URL and record, for the discovery file and for
 * sleeping. stop() signals servers and threads, joins the threads and removes the discovery file
 * if it still names this process. Waiting for the server tasks is left to wait_drained.
 */
#include "bridge/setup/running_bridge.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <cstring>

#include "bridge/records/document_operations.h"
#include "bridge/records/registry_store.h"
#include "bridge/setup/health_probe.h"
#include "common/crypto/random.h"
#include "common/log.h"
#include "common/time.h"

namespace lirn::bridge::setup {

// Held by shared_ptr and captured that way by the threads, so they never depend on the
// RunningBridge object itself.
struct RunningBridge::Shared {
  Shared(BridgeStartContext context_in, std::filesystem::path discovery,
         http::BridgeHttpState state)
      : context(std::move(context_in)),
        discovery_path(std::move(discovery)),
        primary_state(std::move(state)) {}

  BridgeStartContext context;
  std::filesystem::path discovery_path;
  http::BridgeHttpState primary_state;
  http::ShutdownReceiver receiver;
  std::shared_ptr<http::TaskTracker> tracker = std::make_shared<http::TaskTracker>();

  // Guards the two lists below, which grow together in serve().
  mutable std::mutex address_mutex;
  std::vector<std::string> addresses;
  std::vector<std::uint16_t> served_ports;

  // Guards base_url and record, which the take-back thread changes as a pair. start_bridge_server
  // fills them without the lock, before anything else can see the object.
  mutable std::mutex base_mutex;
  std::string base_url;
  DiscoveryRecord record;

  // Orders the take-back's rewrite of the discovery file against the stop's
  // removal of it, so a stopped bridge never leaves a rewritten file behind.
  std::mutex discovery_mutex;

  std::mutex sleep_mutex;
  std::condition_variable sleep_cv;
  bool stopping = false;

  // Waits one interval; true when the bridge stops meanwhile.
  bool sleep_interval() {
    std::unique_lock lock(sleep_mutex);
    sleep_cv.wait_for(lock, context.config.interval, [&] { return stopping; });
    // The second test catches a stop that has been signalled to the receiver but has not yet set
    // stopping.
    return stopping || receiver.stop_requested();
  }

  void serve(Listener listener, const http::BridgeHttpState& state) {
    // Address and port are read before release() gives the socket away, and listed once the server
    // task has been started.
    std::string address = listener.address_text();
    std::uint16_t port = listener.port();
    http::bridge_server_task(context.executors, state, listener.release(), receiver, tracker,
                             context.limits);
    std::lock_guard lock(address_mutex);
    addresses.push_back(std::move(address));
    served_ports.push_back(port);
  }

  bool serves_port(std::uint16_t port) const {
    std::lock_guard lock(address_mutex);
    return std::find(served_ports.begin(), served_ports.end(), port) != served_ports.end();
  }

  // One former link port on both addresses; false when it is still busy.
  bool serve_link_port(std::uint16_t port) {
    auto primary = bind_listener(context.config.bindAddress, port);
    // The primary address alone decides success; a companion that cannot be bound is left out
    // without a retry.
    if (!primary) return false;
    auto state = http::bridge_http_state_for_port(primary_state, port);
    serve(std::move(*primary), state);
    if (auto companion = bind_companion_listener(context.config, port))
      serve(std::move(*companion), state);
    log_line(fmt::format("bridge also serving links on port {}", port));
    return true;
  }
};

std::expected<std::unique_ptr<RunningBridge>, BridgeStartError> start_bridge_server(
    ListenerPair listeners, const BridgeStartContext& context) {
  using Kind = BridgeStartError::Kind;
  // Both secrets are made before anything is written, so a failure here leaves no discovery file
  // behind.
  auto registration_secret = crypto::random_secret_text();
  if (!registration_secret)
    return std::unexpected(
        BridgeStartError{Kind::TokenGenerationFailed, registration_secret.error()});
  auto proxy_secret = crypto::random_secret_text();
  if (!proxy_secret)
    return std::unexpected(BridgeStartError{Kind::TokenGenerationFailed, proxy_secret.error()});

  const std::uint16_t port = listeners.port;
  auto record = new_discovery_record(port, *registration_secret, *proxy_secret,
                                     static_cast<u128>(now_unix_ms()), context.owner);
  const auto discovery_path = discovery_record_path(context.app_data_dir);
  // A failure ends the start before any server task runs.
  if (auto written = write_discovery_record(record, discovery_path); !written) {
    return std::unexpected(BridgeStartError{Kind::DiscoveryWriteFailed, written.error()});
  }

  auto registry = open_document_registry(registry_store_path(context.app_data_dir));
  // A bridge killed mid-save left its partial temporary beside the note.
  boost::asio::post(context.executors.blocking,
                    [registry] { remove_abandoned_document_temp_files(registry); });
  auto state = http::new_bridge_http_state(registry, *registration_secret, *proxy_secret, port,
                                           context.assets, context.owner);
  // Set before Shared takes its copy of the state, because the states for ports added later are
  // derived from that copy.
  state.launch_desktop_app = context.launcher;
  state = http::clone_bridge_http_state(
      state, new_link_port_tracker(context.app_data_dir, context.config.link_ports_config()));

  std::unique_ptr<RunningBridge> bridge(new RunningBridge());
  auto shared = std::make_shared<RunningBridge::Shared>(context, discovery_path, state);
  shared->base_url = http::loopback_base_url(port);
  shared->record = record;
  // Has to come before the serve() calls below, which hand this receiver to the server tasks; it
  // is how stop() reaches them.
  shared->receiver = bridge->sender_.subscribe();
  bridge->shared_ = shared;

  shared->serve(std::move(listeners.primary), state);
  if (listeners.companion) shared->serve(std::move(*listeners.companion), state);
  for (const auto& address : bridge->addresses()) log_line("bridge listening on http://" + address);
  return bridge;
}

void serve_link_ports(RunningBridge& bridge, std::vector<std::uint16_t> ports) {
  auto shared = bridge.shared_;
  // Sorted so that unique can drop repeats: 9001, 9000, 9001 becomes 9000, 9001, and no port is
  // tried against itself.
  std::sort(ports.begin(), ports.end());
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  std::vector<std::uint16_t> pending;
  for (std::uint16_t port : ports) {
    // Binding port 0 would make the kernel pick some free port.
    if (port == 0 || shared->serves_port(port)) continue;
    // The first attempt runs on the caller's thread; a thread is started just for the ports that
    // were busy.
    if (!shared->serve_link_port(port)) pending.push_back(port);
  }
  if (pending.empty()) return;
  std::lock_guard lock(bridge.threads_mutex_);
  // stop() sets stopped_ and takes the thread list under this same mutex, so a thread is either in
  // the list it joins or not started.
  if (bridge.stopped_) return;
  bridge.threads_.emplace_back([shared, pending]() mutable {
    while (!pending.empty()) {
      // Sleeps first, since these ports have just failed.
      if (shared->sleep_interval()) return;
      std::erase_if(pending, [&](std::uint16_t port) {
        // The take-back thread may have begun to serve the port meanwhile; it is then dropped
        // without another bind.
        return shared->serves_port(port) || shared->serve_link_port(port);
      });
    }
  });
}

// Tries the preferred port once per interval until it can be bound, then serves it, publishes it
// and ends. The listeners that the bridge started with stay open, so clients that hold the earlier
// address are still answered.
void start_take_back_thread(RunningBridge& bridge) {
  auto shared = bridge.shared_;
  std::lock_guard lock(bridge.threads_mutex_);
  if (bridge.stopped_) return;
  bridge.threads_.emplace_back([shared] {
    const auto& config = shared->context.config;
    // processId does not change after the start, so it is read without base_mutex.
    const std::uint32_t own_pid = shared->record.processId;
    while (true) {
      if (shared->sleep_interval()) return;
      auto bound = bind_preferred_listeners(config);
      if (!bound) {
        auto record = read_discovery_record(shared->discovery_path);
        // The orphan check runs only while the discovery file still names this process. Once
        // another process has written the file, the holder of the port is left alone and the bind
        // is merely tried again.
        if (record && record->processId == own_pid) {
          end_orphaned_bridge_helper(config.preferredPort, shared->discovery_path);
        }
        continue;
      }
      const std::uint16_t port = config.preferredPort;
      auto state = http::bridge_http_state_for_port(shared->primary_state, port);
      shared->serve(std::move(bound->primary), state);
      if (bound->companion) shared->serve(std::move(*bound->companion), state);
      // A copy made under base_mutex, so that port() and base_url() do not have to wait for the
      // file write below.
      DiscoveryRecord record;
      {
        std::lock_guard base_lock(shared->base_mutex);
        shared->base_url = http::loopback_base_url(port);
        shared->record.port = port;
        record = shared->record;
      }
      {
        std::lock_guard discovery_lock(shared->discovery_mutex);
        // stop() signals under discovery_mutex. Either the signal is seen here and nothing is
        // written, or the write finishes first and the removal in stop() comes after it.
        if (shared->receiver.stop_requested()) return;
        // A failed write is just logged: the file then still gives the earlier port, whose
        // listener remains open.
        if (auto written = write_discovery_record(record, shared->discovery_path); !written) {
          log_line("bridge discovery update failed: " + written.error());
        }
      }
      log_line(fmt::format("bridge took back its port {}", port));
      return;
    }
  });
}

// After an explicit stop() this call returns at once.
RunningBridge::~RunningBridge() { stop(); }

std::uint16_t RunningBridge::port() const {
  std::lock_guard lock(shared_->base_mutex);
  return shared_->record.port;
}

std::string RunningBridge::base_url() const {
  std::lock_guard lock(shared_->base_mutex);
  return shared_->base_url;
}

// Needs no lock, because primary_state is not replaced after the start.
const DocumentRegistry& RunningBridge::registry() const { return shared_->primary_state.registry; }

DiscoveryRecord RunningBridge::discovery_record() const {
  std::lock_guard lock(shared_->base_mutex);
  return shared_->record;
}

std::vector<std::string> RunningBridge::addresses() const {
  std::lock_guard lock(shared_->address_mutex);
  return shared_->addresses;
}

void RunningBridge::stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(threads_mutex_);
    // A second caller returns here, possibly while the first is still joining threads.
    if (stopped_ || !shared_) return;
    stopped_ = true;
    // Moved out so that the joins below run without threads_mutex_ held.
    threads = std::move(threads_);
  }
  {
    std::lock_guard lock(shared_->discovery_mutex);
    sender_.set(true);
    sender_.reset();
  }
  {
    std::lock_guard lock(shared_->sleep_mutex);
    // Set under sleep_mutex: otherwise a thread could test stopping, miss the notify and sleep a
    // full interval more.
    shared_->stopping = true;
  }
  shared_->sleep_cv.notify_all();
  // discovery_mutex must not be held here, since the take-back thread may be waiting for it. After
  // the joins no thread is left that could rewrite the file.
  for (auto& thread : threads) thread.join();

  // Only our own record: another process may have taken over the file.
  std::lock_guard lock(shared_->discovery_mutex);
  auto current = read_discovery_record(shared_->discovery_path);
  if (current && current->processId == static_cast<std::uint32_t>(::getpid())) {
    std::error_code ec;
    std::filesystem::remove(shared_->discovery_path, ec);
    if (ec) log_line("bridge discovery cleanup failed: " + ec.message());
  }
}

// Waits on the tracker that serve() gave to the server tasks. They end on the signal from stop(),
// so that call belongs before this one.
bool RunningBridge::wait_drained(std::chrono::milliseconds timeout) {
  return shared_->tracker->wait_idle(timeout);
}

}  // namespace lirn::bridge::setup
