#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <exception>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/exception_text.h"
#include "framework/main_thread.h"

namespace lirn::framework {

// The shared asynchronous runtime: one io_context run by a few worker
// threads, plus a blocking pool for file and database work. The process's
// runtime is started on first use and kept for the life of the process (its
// threads are never joined; the program ends with _exit once its exit path is
// done). A runtime of its own (a test's) is ended with join.
class Runtime {
 public:
  Runtime(unsigned workers, unsigned blocking_threads);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();  // joins

  // Lets the work already queued (and what it queues on the blocking pool)
  // run to its end, then joins every thread. Work posted afterwards never
  // runs. Idempotent.
  void join();

  boost::asio::io_context& io_context() { return io_; }
  boost::asio::thread_pool& blocking_pool() { return blocking_; }
  // Jobs posted here run on the blocking pool one at a time, in the order
  // they were posted.
  boost::asio::strand<boost::asio::thread_pool::executor_type>& serial_blocking() {
    return serial_;
  }
  // The same for file calls from pages, a queue of their own so that slow
  // serial work (a helper's setup) never holds up a save.
  boost::asio::strand<boost::asio::thread_pool::executor_type>& serial_files() { return files_; }
  // One thread, at low CPU and I/O priority, for long work nobody waits on
  // (a workspace index's build): it runs at full speed while the program is
  // idle and gives way to what a window is showing. Jobs run in order.
  boost::asio::thread_pool& background() { return background_; }

  // Runs `task` on a worker thread.
  template <class F>
  void spawn(F&& task) {
    boost::asio::post(io_, std::forward<F>(task));
  }

  // Runs `job` on the blocking pool; the future carries its result or the
  // exception it threw.
  template <class F>
  auto spawn_blocking(F&& job) -> std::future<std::invoke_result_t<std::decay_t<F>&>> {
    using R = std::invoke_result_t<std::decay_t<F>&>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(job));
    auto future = task->get_future();
    boost::asio::post(blocking_, [task]() { (*task)(); });
    return future;
  }

  // Runs `job` on the blocking pool, then `done(result)` on the main thread.
  // When the job throws, `failed(reason)` runs on the main thread instead.
  template <class F, class Done>
  void spawn_blocking_to_main(F job, Done done, std::function<void(std::string)> failed) {
    boost::asio::post(blocking_, [job = std::move(job), done = std::move(done),
                                  failed = std::move(failed)]() mutable {
      using R = std::invoke_result_t<F&>;
      try {
        if constexpr (std::is_void_v<R>) {
          job();
          run_on_main([done = std::move(done)]() mutable { done(); });
        } else {
          auto result = std::make_shared<R>(job());
          run_on_main([done = std::move(done), result]() mutable { done(std::move(*result)); });
        }
      } catch (...) {
        run_on_main(
            [failed, reason = exception_text(std::current_exception())]() { failed(reason); });
      }
    });
  }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  boost::asio::thread_pool blocking_;
  boost::asio::strand<boost::asio::thread_pool::executor_type> serial_;
  boost::asio::strand<boost::asio::thread_pool::executor_type> files_;
  boost::asio::thread_pool background_;
  std::vector<std::thread> workers_;
};

// The runtime of this process (started on first use, never destroyed).
Runtime& runtime();

}  // namespace lirn::framework
