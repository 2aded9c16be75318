#pragma once

// The memory that request bodies in flight may hold together, and each
// body's share of it.

#include <atomic>
#include <cstddef>
#include <memory>

namespace lirn::bridge::http {

// A byte count shared by many connections. Thread-safe.
class BodyBudget {
 public:
  explicit BodyBudget(std::size_t limit) : limit_(limit) {}

  // Takes `bytes` when they fit under the limit beside what is taken;
  // false (nothing taken) when they do not.
  bool reserve(std::size_t bytes);
  // Gives back bytes taken by reserve().
  void release(std::size_t bytes) { used_.fetch_sub(bytes); }
  std::size_t used() const { return used_.load(); }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> used_{0};
};

// One budget for every listener of the process with the same limit (the
// loopback pair and the link ports of one bridge), so the bound holds for
// the process, not per socket. Lives while a listener holds it.
std::shared_ptr<BodyBudget> process_body_budget(std::size_t limit);

// A share of a budget, given back when the body it covers is gone. Used by
// one connection at a time.
class BodyReservation {
 public:
  BodyReservation() = default;
  explicit BodyReservation(std::shared_ptr<BodyBudget> budget) : budget_(std::move(budget)) {}
  // A moved-from share stays on its budget, empty, ready for the next body.
  BodyReservation(BodyReservation&& other) noexcept;
  BodyReservation& operator=(BodyReservation&& other) noexcept;
  ~BodyReservation() { reset(); }

  // Makes the share at least `bytes`; false (share unchanged) when the
  // budget cannot give the difference.
  bool cover(std::size_t bytes);
  // Gives the whole share back.
  void reset();
  std::size_t bytes() const { return bytes_; }

 private:
  std::shared_ptr<BodyBudget> budget_;
  std::size_t bytes_ = 0;
};

}  // namespace lirn::bridge::http
