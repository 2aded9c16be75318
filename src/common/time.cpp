/*
 * Brings the system clock, timespecs and file times to one unit, whole Unix milliseconds, and
 * gives no value for times before the epoch.
 */
#include "common/time.h"

#include <sys/stat.h>

#include <chrono>

namespace lirn {

std::uint64_t now_unix_ms() {
  struct timespec now {};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  return unix_ms_from_timespec(now).value_or(0);
}

std::optional<std::uint64_t> unix_ms_from_timespec(const struct timespec& time) {
  // tv_nsec is in [0, 1e9), so any negative tv_sec lies before the epoch.
  if (time.tv_sec < 0 || time.tv_nsec < 0) return std::nullopt;
  // 1 s and 500,000,000 ns give 1500.
  return static_cast<std::uint64_t>(time.tv_sec) * 1000 +
         static_cast<std::uint64_t>(time.tv_nsec) / 1'000'000;
}

std::optional<std::uint64_t> unix_ms_from_file_time(std::filesystem::file_time_type time) {
  // The file clock may count from another epoch, so it is moved to the system clock's first.
  auto since_epoch = std::chrono::file_clock::to_sys(time).time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // Tested before dividing: half a millisecond before the epoch would otherwise truncate to 0 and
  // pass.
  if (ns < 0) return std::nullopt;
  return static_cast<std::uint64_t>(ns) / 1'000'000;
}

std::optional<std::uint64_t> file_mtime_unix_ms(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return unix_ms_from_timespec(st.st_mtim);
}

}  // namespace lirn
