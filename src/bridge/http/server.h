#pragma once

// Serves the bridge's routes on a listener the bridge start has already bound.
//
// Every connection is served on the shared I/O context; each request's
// handler runs on the blocking pool (handlers touch files and may start a
// process), and its reply is written back on the connection's strand.
//
// Shutdown: when the receiver completes, the listener is closed, idle
// keep-alive connections are closed at once, a connection in the middle of a
// request finishes that request and its reply and then closes. The task ends
// when its last connection has.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstddef>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "bridge/http/shutdown_signal.h"
#include "bridge/http/state.h"

namespace lirn::bridge::http {

struct ServerExecutors {
  boost::asio::io_context& io;
  boost::asio::thread_pool& blocking;
};

struct ServerLimits {
  // A client that does not finish its request headers in this time is
  // dropped, so a stalled client cannot hold a connection (or the drain at
  // shutdown) forever.
  std::chrono::seconds header_timeout{30};
  std::chrono::seconds idle_timeout{75};
  std::chrono::seconds body_timeout{300};
  std::chrono::seconds write_timeout{300};
  std::size_t header_limit = 64 * 1024;
  std::size_t max_connections = 256;
};

// Counts running server tasks, so that a process can wait (bounded) for the
// drain before it exits.
class TaskTracker {
 public:
  void add();
  void done();
  // True when every task ended within `timeout`.
  bool wait_idle(std::chrono::milliseconds timeout);
  std::size_t running() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
};

// One task per listener. `listener_fd` is bound, listening and non-blocking;
// the task takes it over (and closes it on failure). Errors are logged as
// "[lirn] bridge server failed: <error>".
void bridge_server_task(ServerExecutors executors, BridgeHttpState state, int listener_fd,
                        ShutdownReceiver shutdown, std::shared_ptr<TaskTracker> tracker = nullptr,
                        ServerLimits limits = {});

}  // namespace lirn::bridge::http
