#pragma once

#include <mutex>
#include <type_traits>
#include <utility>

namespace lirn {

// A value that is only reached under its own mutex: `with` runs a function on
// it while the lock is held, so no caller can touch the data unlocked.
template <class T>
class Synchronized {
 public:
  Synchronized() = default;
  template <class... Args>
  explicit Synchronized(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}

  Synchronized(const Synchronized&) = delete;
  Synchronized& operator=(const Synchronized&) = delete;

  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }
  template <class F>
  decltype(auto) with(F&& f) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(std::as_const(value_));
  }

  // A copy taken under the lock.
  T snapshot() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace lirn
