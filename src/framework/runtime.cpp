#include "framework/runtime.h"

#include <pthread.h>

#include <algorithm>

#include "common/exception_text.h"
#include "common/log.h"
#include "platform/thread_priority.h"

namespace lirn::framework {

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : guard_(boost::asio::make_work_guard(io_)),
      blocking_(blocking_threads),
      serial_(boost::asio::make_strand(blocking_.get_executor())),
      files_(boost::asio::make_strand(blocking_.get_executor())),
      background_(1) {
  // The pool's only thread takes this job first and keeps its priority.
  boost::asio::post(background_, [] {
    pthread_setname_np(pthread_self(), "lirn-background");
    platform::lower_current_thread_priority();
  });
  for (unsigned i = 0; i < workers; ++i) {
    workers_.emplace_back([this]() {
      pthread_setname_np(pthread_self(), "lirn-runtime");
      for (;;) {
        try {
          io_.run();
          return;
        } catch (...) {
          // A task that throws must not take the worker with it, but it is a fault.
          log_line("runtime task failed: " + exception_text(std::current_exception()));
        }
      }
    });
  }
}

Runtime::~Runtime() { join(); }

void Runtime::join() {
  guard_.reset();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  blocking_.join();
  background_.join();
}

Runtime& runtime() {
  static Runtime* shared = [] {
    unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    return new Runtime(std::min(cores, 4u), std::min(cores, 8u));  // never destroyed
  }();
  return *shared;
}

}  // namespace lirn::framework
