/*
 * Delivers a stop to waiting callbacks through a mutex-guarded core that sender and receivers
 * share. on_stop queues a callback there, or runs it at once after a stop. A true value or a
 * dropped sender empties the queue.
 */
#include "bridge/http/shutdown_signal.h"

namespace lirn::bridge::http {
namespace {

void fire(detail::ShutdownCore& core, std::unique_lock<std::mutex>& lock) {
  // The queue is emptied and the lock released first, so a callback may call on_stop or
  // stop_requested without deadlocking.
  auto waiters = std::move(core.waiters);
  core.waiters.clear();
  lock.unlock();
  for (auto& waiter : waiters) waiter();
}

}  // namespace

bool ShutdownReceiver::stop_requested() const {
  if (!core_) return true;
  std::lock_guard lock(core_->mutex);
  return core_->value || core_->sender_dropped;
}

void ShutdownReceiver::on_stop(std::function<void()> callback) const {
  if (!core_) {
    callback();
    return;
  }
  // Checking and queuing under one lock leaves no gap in which a stop could be missed.
  std::unique_lock lock(core_->mutex);
  if (core_->value || core_->sender_dropped) {
    lock.unlock();
    callback();
    return;
  }
  core_->waiters.push_back(std::move(callback));
}

ShutdownSender::ShutdownSender() : core_(std::make_shared<detail::ShutdownCore>()) {}

ShutdownSender& ShutdownSender::operator=(ShutdownSender&& other) noexcept {
  if (this != &other) {
    reset();
    core_ = std::move(other.core_);
  }
  return *this;
}

ShutdownSender::~ShutdownSender() { reset(); }

void ShutdownSender::set(bool value) {
  if (!core_) return;
  std::unique_lock lock(core_->mutex);
  core_->value = value;
  if (value) {
    fire(*core_, lock);
  }
}

void ShutdownSender::reset() {
  if (!core_) return;
  // The local keeps the core alive while callbacks run; the emptied member makes a second reset do
  // nothing.
  auto core = std::move(core_);
  std::unique_lock lock(core->mutex);
  core->sender_dropped = true;
  fire(*core, lock);
}

}  // namespace lirn::bridge::http
