#pragma once

#include <time.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace lirn {

// The system clock as whole milliseconds since 1970-01-01T00:00:00Z (seconds
// times 1000 plus nanoseconds divided by 1,000,000, truncated); 0 when the
// clock reads earlier than the epoch. Safe from any thread.
std::uint64_t now_unix_ms();

// Another name for now_unix_ms().
inline std::uint64_t unix_millis_now() { return now_unix_ms(); }

// A file time in the same unit; no value when it lies before the epoch.
std::optional<std::uint64_t> unix_ms_from_timespec(const struct timespec& time);
std::optional<std::uint64_t> unix_ms_from_file_time(std::filesystem::file_time_type time);

// The last-modified time of `path` (links followed) in the same unit; no value
// when the metadata cannot be read or the time lies before the epoch.
std::optional<std::uint64_t> file_mtime_unix_ms(const std::filesystem::path& path);

}  // namespace lirn
