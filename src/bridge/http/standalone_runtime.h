#pragma once

// An I/O context with worker threads and a blocking pool, for programs that
// serve the bridge without the desktop framework's runtime.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <thread>
#include <vector>

#include "bridge/http/server.h"

namespace lirn::bridge::http {

class StandaloneRuntime {
 public:
  StandaloneRuntime(unsigned workers = 2, unsigned blocking_threads = 4);
  ~StandaloneRuntime();
  StandaloneRuntime(const StandaloneRuntime&) = delete;
  StandaloneRuntime& operator=(const StandaloneRuntime&) = delete;

  ServerExecutors executors() { return ServerExecutors{io_, pool_}; }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  boost::asio::thread_pool pool_;
  std::vector<std::thread> workers_;
};

}  // namespace lirn::bridge::http
