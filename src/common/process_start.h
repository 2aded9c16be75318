#pragma once

// When a process started, to tell the process that wrote something from a
// later one that was given the same id.

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace lirn {

// The start of process `pid` in clock ticks since boot (as /proc/<pid>/stat
// gives it); no value when no such process runs (an unreaped zombie counts
// as gone). Safe from any thread.
std::optional<std::uint64_t> process_start_ticks(pid_t pid);

// The start of this process, read once.
std::uint64_t own_process_start_ticks();

// The start of process `pid` on the wall clock, in Unix milliseconds; no
// value as above.
std::optional<std::int64_t> process_start_unix_ms(pid_t pid);

}  // namespace lirn
