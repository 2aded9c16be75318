/*
 * Checks the conversions to Unix milliseconds on fixed values, on the running clock and on files
 * whose times are set by hand. Times before the epoch and missing files give no value.
 */
#include "common/time.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>

#include "support/temp_dir.h"

namespace lirn {
namespace {

// Part milliseconds are cut off, not rounded: 1 s and 999999999 ns give 1999.
TEST(UnixMs, FromTimespecTruncatesAndRefusesPreEpoch) {
  struct Case {
    time_t sec;
    long nsec;
    std::optional<std::uint64_t> ms;
  } cases[] = {
      {0, 0, 0},
      {0, 999'999, 0},
      {1, 999'999'999, 1999},
      {1'700'000'000, 123'456'789, 1'700'000'000'123},
      {253'402'300'799, 0, 253'402'300'799'000},  // 9999-12-31
      {-1, 0, std::nullopt},
      {-1, 999'999'999, std::nullopt},  // 1 ns before the epoch
  };
  for (const auto& c : cases) {
    struct timespec ts {};
    ts.tv_sec = c.sec;
    ts.tv_nsec = c.nsec;
    EXPECT_EQ(unix_ms_from_timespec(ts), c.ms) << c.sec << "s " << c.nsec << "ns";
  }
}

TEST(UnixMs, NowFollowsTheSystemClock) {
  // std::time counts whole seconds, so the bounds are wide: at 10.7 s they are 10000 and 11000.
  const std::uint64_t before = static_cast<std::uint64_t>(std::time(nullptr)) * 1000;
  const std::uint64_t now = now_unix_ms();
  const std::uint64_t after = static_cast<std::uint64_t>(std::time(nullptr) + 1) * 1000;
  EXPECT_GE(now, before);
  EXPECT_LT(now, after);
  EXPECT_LE(now, unix_millis_now());
}

TEST(UnixMs, FileTimesOfRealFiles) {
  test::ScopedTempDir dir;
  const auto file = dir / "a.md";
  test::write_file(file, "x");

  // The first entry sets the access time and the second the modification time, which is the one
  // read back.
  struct timespec times[2] = {{1'600'000'000, 987'654'321}, {1'600'000'000, 987'654'321}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(file_mtime_unix_ms(file), 1'600'000'000'987u);
  // The filesystem clock may count from another epoch than Unix time, so this conversion must
  // reach the same number by its own way.
  EXPECT_EQ(unix_ms_from_file_time(std::filesystem::last_write_time(file)), 1'600'000'000'987u);

  struct timespec before_epoch[2] = {{-5, 0}, {-5, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), before_epoch, 0), 0);
  EXPECT_EQ(file_mtime_unix_ms(file), std::nullopt);
  EXPECT_EQ(unix_ms_from_file_time(std::filesystem::last_write_time(file)), std::nullopt);

  EXPECT_EQ(file_mtime_unix_ms(dir / "missing.md"), std::nullopt);
}

}  // namespace
}  // namespace lirn
