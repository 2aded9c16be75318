/*
 * Counts the bytes of request bodies against a shared limit without a lock; only the lookup of the
 * per-limit budget takes a mutex. A BodyReservation grows its share through cover and returns it
 * in reset, which its destructor also calls.
 */
#include "bridge/http/body_budget.h"

#include <map>
#include <mutex>
#include <utility>

namespace lirn::bridge::http {

bool BodyBudget::reserve(std::size_t bytes) {
  std::size_t used = used_.load();
  do {
    // Subtracting avoids an overflow in used + bytes: with limit 100 and used 70, a request for 40
    // is refused as 70 > 60. A failed exchange reloads used, and the test runs again.
    if (bytes > limit_ || used > limit_ - bytes) return false;
  } while (!used_.compare_exchange_weak(used, used + bytes));
  return true;
}

std::shared_ptr<BodyBudget> process_body_budget(std::size_t limit) {
  static std::mutex mutex;
  static std::map<std::size_t, std::weak_ptr<BodyBudget>> budgets;
  std::lock_guard lock(mutex);
  auto& slot = budgets[limit];
  auto budget = slot.lock();
  if (!budget) {
    budget = std::make_shared<BodyBudget>(limit);
    slot = budget;
  }
  return budget;
}

BodyReservation::BodyReservation(BodyReservation&& other) noexcept
    : budget_(other.budget_), bytes_(std::exchange(other.bytes_, 0)) {}

BodyReservation& BodyReservation::operator=(BodyReservation&& other) noexcept {
  if (this != &other) {
    reset();
    budget_ = other.budget_;
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

bool BodyReservation::cover(std::size_t bytes) {
  if (bytes <= bytes_) return true;
  if (!budget_ || !budget_->reserve(bytes - bytes_)) return false;
  bytes_ = bytes;
  return true;
}

void BodyReservation::reset() {
  if (budget_ && bytes_ > 0) budget_->release(bytes_);
  bytes_ = 0;
}

}  // namespace lirn::bridge::http
