#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace lirn::desktop {

// Labels of the windows already revealed; the one decision point between a
// page's report and the reveal deadline.
class StartupRevealGate {
 public:
  // True when the label was not yet revealed; it is recorded in the same step.
  bool mark_revealed(std::string_view label) {
    std::lock_guard lock(mutex_);
    return revealed_.emplace(label).second;
  }
  void forget_revealed(std::string_view label) {
    std::lock_guard lock(mutex_);
    revealed_.erase(std::string(label));
  }

 private:
  std::mutex mutex_;
  std::set<std::string> revealed_;
};

}  // namespace lirn::desktop
