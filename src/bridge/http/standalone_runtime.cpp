#include "bridge/http/standalone_runtime.h"

namespace lirn::bridge::http {

StandaloneRuntime::StandaloneRuntime(unsigned workers, unsigned blocking_threads)
    // A hint of one lets a lone I/O thread skip waking peers it does not have.
    : io_(static_cast<int>(workers)),
      guard_(boost::asio::make_work_guard(io_)),
      pool_(blocking_threads) {
  for (unsigned i = 0; i < workers; ++i) {
    workers_.emplace_back([this] { io_.run(); });
  }
}

StandaloneRuntime::~StandaloneRuntime() {
  guard_.reset();
  io_.stop();
  for (auto& worker : workers_) worker.join();
  pool_.stop();
  pool_.join();
}

}  // namespace lirn::bridge::http
