#pragma once

// The bridge's stop flag: one sender, any number of receivers. A receiver
// completes when the value turns true or when the sender is dropped; setting
// false changes nothing, and a stop that happened before a receiver started
// waiting still counts.

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace lirn::bridge::http {

namespace detail {
struct ShutdownCore {
  std::mutex mutex;
  bool value = false;
  bool sender_dropped = false;
  std::vector<std::function<void()>> waiters;
};
}  // namespace detail

class ShutdownReceiver {
 public:
  ShutdownReceiver() = default;
  explicit ShutdownReceiver(std::shared_ptr<detail::ShutdownCore> core) : core_(std::move(core)) {}

  // True once the flag is true or the sender is gone.
  bool stop_requested() const;
  // Runs `callback` once, on the thread that stops the bridge (or at once
  // when it already has). Keep it short: post work elsewhere.
  void on_stop(std::function<void()> callback) const;

 private:
  std::shared_ptr<detail::ShutdownCore> core_;
};

class ShutdownSender {
 public:
  ShutdownSender();
  ShutdownSender(ShutdownSender&&) noexcept = default;
  ShutdownSender& operator=(ShutdownSender&& other) noexcept;
  ShutdownSender(const ShutdownSender&) = delete;
  ShutdownSender& operator=(const ShutdownSender&) = delete;
  ~ShutdownSender();

  void set(bool value);
  ShutdownReceiver subscribe() const { return ShutdownReceiver(core_); }
  // Drops the sending side now (receivers complete).
  void reset();

 private:
  std::shared_ptr<detail::ShutdownCore> core_;
};

}  // namespace lirn::bridge::http
