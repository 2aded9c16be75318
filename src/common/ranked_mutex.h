#pragma once

// A mutex with a place in a lock order. A thread takes it only while every
// RankedMutex it already holds has a lower rank, so two of the same rank are
// never held at once and no two threads can wait on each other. Builds with
// LIRN_CHECK_LOCK_ORDER (debug and sanitizer builds) check each lock and
// abort, naming both mutexes, on one taken out of order.

#include <cstdint>
#include <mutex>

namespace lirn {

class RankedMutex {
 public:
  // Ranks from 0 to 31; `name` is a literal, for the report.
  constexpr RankedMutex(unsigned rank, const char* name) : rank_(rank), name_(name) {}
  RankedMutex(const RankedMutex&) = delete;
  RankedMutex& operator=(const RankedMutex&) = delete;

  void lock() {
    check_order();
    mutex_.lock();
    note_held();
  }
  bool try_lock() {
    check_order();
    if (!mutex_.try_lock()) return false;
    note_held();
    return true;
  }
  void unlock() {
    note_released();
    mutex_.unlock();
  }

 private:
#ifdef LIRN_CHECK_LOCK_ORDER
  void check_order() const;
  void note_held() const;
  void note_released() const;
#else
  void check_order() const {}
  void note_held() const {}
  void note_released() const {}
#endif

  std::mutex mutex_;
  unsigned rank_;
  const char* name_;
};

}  // namespace lirn
