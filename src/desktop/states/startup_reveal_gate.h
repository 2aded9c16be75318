#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "common/timer_thread.h"

namespace lirn::desktop {

// Labels of the windows already revealed; the one decision point between a
// page's report and the reveal deadline. It also owns the deadline timers,
// so none outlives the gate.
class StartupRevealGate {
 public:
  ~StartupRevealGate() {
    // Joined outside the lock: a running deadline takes it to mark its label.
    std::map<std::string, std::unique_ptr<TimerThread>> deadlines;
    {
      std::lock_guard lock(mutex_);
      deadlines.swap(deadlines_);
    }
  }

  // True when the label was not yet revealed; it is recorded in the same step.
  bool mark_revealed(std::string_view label) {
    std::lock_guard lock(mutex_);
    return revealed_.emplace(label).second;
  }
  void forget_revealed(std::string_view label) {
    std::lock_guard lock(mutex_);
    revealed_.erase(std::string(label));
  }

  // Runs `task` after `delay` unless the gate goes first; replaces the
  // label's earlier deadline.
  void schedule_deadline(const std::string& label, std::chrono::milliseconds delay,
                         std::function<void()> task) {
    auto timer = std::make_unique<TimerThread>();
    timer->once(delay, std::move(task));
    std::unique_ptr<TimerThread> earlier;
    {
      std::lock_guard lock(mutex_);
      earlier = std::exchange(deadlines_[label], std::move(timer));
    }
  }

 private:
  std::mutex mutex_;
  std::set<std::string> revealed_;
  std::map<std::string, std::unique_ptr<TimerThread>> deadlines_;
};

}  // namespace lirn::desktop
