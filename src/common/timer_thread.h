#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace lirn {

// A timer on a thread of its own that its owner joins: `once` runs a task
// after a delay, `every` runs it after each period, until `stop` or the
// destructor, which wait for a running task. So the task may point at
// whatever outlives the timer's owner.
class TimerThread {
 public:
  TimerThread() = default;
  TimerThread(const TimerThread&) = delete;
  TimerThread& operator=(const TimerThread&) = delete;
  ~TimerThread() { stop(); }

  // Each replaces a task still pending. Throws std::system_error when no
  // thread can be started.
  void once(std::chrono::milliseconds delay, std::function<void()> task) {
    start(delay, std::move(task), false);
  }
  void every(std::chrono::milliseconds period, std::function<void()> task) {
    start(period, std::move(task), true);
  }

  // Cancels a pending task and waits for one that is running. From inside
  // the task itself it only cancels what would follow.
  void stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->stopped = true;
    }
    shared_->wake.notify_all();
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // the thread keeps only the shared part alive
      return;
    }
    thread_.join();
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;
  };

  void start(std::chrono::milliseconds interval, std::function<void()> task, bool repeat) {
    stop();
    shared_ = std::make_shared<Shared>();
    // Held until thread_ is set: a first task that stops its own timer must
    // find its thread, or it would run again.
    std::unique_lock hold(shared_->mutex);
    thread_ = std::thread([shared = shared_, interval, task = std::move(task), repeat]() {
      for (;;) {
        {
          std::unique_lock lock(shared->mutex);
          if (shared->wake.wait_for(lock, interval, [&] { return shared->stopped; })) return;
        }
        task();
        if (!repeat) return;
      }
    });
  }

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace lirn
