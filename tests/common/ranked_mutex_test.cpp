// The lock order RankedMutex holds in the builds that check it.
#include "common/ranked_mutex.h"

#include <gtest/gtest.h>

#include <mutex>

namespace lirn {
namespace {

TEST(RankedMutex, OuterThenInnerIsAllowedAndAnythingElseAborts) {
  RankedMutex outer{0, "outer"}, inner{1, "inner"}, other{1, "other"};
  {
    std::lock_guard a(outer);
    std::lock_guard b(inner);
  }
  {
    std::lock_guard b(inner);  // released first: the next lock holds nothing
  }
  std::unique_lock a(outer, std::try_to_lock);
  EXPECT_TRUE(a.owns_lock());
  a.unlock();
#ifdef LIRN_CHECK_LOCK_ORDER
  EXPECT_DEATH(
      {
        std::lock_guard b(inner);
        std::lock_guard c(outer);
      },
      "lock order broken: outer \\(rank 0\\) taken while holding inner \\(rank 1\\)");
  EXPECT_DEATH(
      {
        std::lock_guard b(inner);
        std::lock_guard c(other);
      },
      "lock order broken: other");
#endif
}

}  // namespace
}  // namespace lirn
