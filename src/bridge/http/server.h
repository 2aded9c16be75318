#pragma once

// Serves the bridge's routes on a listener the bridge start has already bound.
//
// Every connection is served on the shared I/O context; each request's
// handler runs on the blocking pool (handlers touch files and may start a
// process), and its reply is written back on the connection's strand.
//
// Requests are parsed from the connection's buffer by hand, so that a parser
// fault (for example a trailer field too large for the header table) becomes
// a 400 on that connection instead of an exception on the I/O thread.
//
// Slow and idle clients: at capacity a new connection takes the slot of an
// idle keep-alive connection first, then of the oldest connection still
// sending its headers, then of one sending its body slower than
// `min_body_rate`; a body slower than that rate is dropped once its grace
// time has passed. The bodies in flight on every listener of the process
// together hold at most `body_memory_limit` bytes; a request beyond it gets
// 503.
//
// Slow readers: a note's read goes out from the file in pieces, so no reply
// holds a whole note, and a reply write that moves no data within
// `write_timeout` ends the connection.
//
// Shutdown: when the receiver completes, the listener is closed, idle
// keep-alive connections are closed at once, a connection in the middle of a
// request finishes that request and its reply and then closes. The task ends
// when its last connection has.

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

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
  // A reply write that moves no data for this long ends the connection.
  std::chrono::seconds write_timeout{30};
  std::size_t header_limit = 64 * 1024;
  std::size_t max_connections = 256;
  std::size_t body_memory_limit = 512 * 1024 * 1024;
  std::size_t min_body_rate = 1024;  // bytes a second, averaged over the body
  std::chrono::seconds body_rate_grace{10};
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
