#include "common/ranked_mutex.h"

#ifdef LIRN_CHECK_LOCK_ORDER

#include <cstdlib>
#include <string>

#include "common/log.h"

namespace lirn {
namespace {

// Per thread: the ranks held (one bit each) and the name of each holder.
thread_local std::uint32_t t_held = 0;
thread_local const char* t_names[32] = {};

}  // namespace

void RankedMutex::check_order() const {
  const std::uint32_t same_or_later = t_held >> rank_;
  if (same_or_later == 0) return;
  unsigned held = rank_;
  while (!((t_held >> held) & 1u)) ++held;
  log_line(std::string("lock order broken: ") + name_ + " (rank " + std::to_string(rank_) +
           ") taken while holding " + t_names[held] + " (rank " + std::to_string(held) + ")");
  std::abort();
}

void RankedMutex::note_held() const {
  t_held |= 1u << rank_;
  t_names[rank_] = name_;
}

void RankedMutex::note_released() const { t_held &= ~(1u << rank_); }

}  // namespace lirn

#endif
