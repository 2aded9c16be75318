/*
 * Checks which file hashes the cache agrees to keep, when a lookup hits, and what it drops when
 * full. The clock is passed in as `now`, so ages are exact and no test has to wait. An entry is
 * found only by an identity equal in every field.
 */
#include "common/file_hash_cache.h"

#include <gtest/gtest.h>

namespace lirn {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

// Fixes the first and third fields at 1 and 10 and uses one time for both time fields, so callers
// vary only inode and time.
FileIdentity file(std::uint64_t inode, std::int64_t ctime_ns) {
  return FileIdentity{1, inode, 10, ctime_ns, ctime_ns};
}

TEST(FileHashCache, KeepsOnlySettledFiles) {
  struct Case {
    std::int64_t age_ns;
    bool kept;
  };
  // The limit is inclusive: one nanosecond under kSettledNs is refused, exactly kSettledNs is
  // kept. An age of -5 s puts the change time at 1005 s against a clock of 1000 s.
  for (auto [age, kept] :
       {Case{0, false}, Case{kSecond, false}, Case{FileHashCache::kSettledNs - 1, false},
        Case{FileHashCache::kSettledNs, true}, Case{60 * kSecond, true},
        // A change time ahead of the clock.
        Case{-5 * kSecond, false}}) {
    FileHashCache cache(4);
    const std::int64_t now = 1'000 * kSecond;
    cache.remember(file(7, now - age), "h", now);
    EXPECT_EQ(cache.find(file(7, now - age)).has_value(), kept) << age;
  }
}

TEST(FileHashCache, AnyPartOfTheIdentityMissesAndTheBoundHolds) {
  const std::int64_t now = 1'000 * kSecond;
  FileHashCache cache(2);
  const FileIdentity a = file(1, 10 * kSecond);
  cache.remember(a, "a", now);
  // Each identity differs from `a` in exactly one of the five fields, the last two by a single
  // nanosecond.
  for (FileIdentity other : {FileIdentity{2, 1, 10, 10 * kSecond, 10 * kSecond},
                             FileIdentity{1, 2, 10, 10 * kSecond, 10 * kSecond},
                             FileIdentity{1, 1, 11, 10 * kSecond, 10 * kSecond},
                             FileIdentity{1, 1, 10, 10 * kSecond + 1, 10 * kSecond},
                             FileIdentity{1, 1, 10, 10 * kSecond, 10 * kSecond + 1}}) {
    EXPECT_FALSE(cache.find(other));
  }
  EXPECT_EQ(cache.find(a), "a");

  // A new identity of the same file replaces the old one.
  const FileIdentity a2 = file(1, 20 * kSecond);
  cache.remember(a2, "a2", now);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_FALSE(cache.find(a));
  EXPECT_EQ(cache.find(a2), "a2");

  // Full: the least recently used goes.
  cache.remember(file(2, kSecond), "b", now);
  // This lookup also counts as a use. It moves a2 ahead of "b", so adding "c" to the full cache
  // evicts "b" although a2 was stored earlier.
  EXPECT_EQ(cache.find(a2), "a2");
  cache.remember(file(3, kSecond), "c", now);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_FALSE(cache.find(file(2, kSecond)));
  EXPECT_EQ(cache.find(a2), "a2");
  EXPECT_EQ(cache.find(file(3, kSecond)), "c");
}

}  // namespace
}  // namespace lirn
