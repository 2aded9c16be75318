/*
 * Finds when a process started by parsing its /proc stat line, then turns the boot-relative ticks
 * into wall-clock time. The tick count is the basis for the rest: the cached value for this
 * process and the Unix time both come from it. A process that cannot be read, or a line that does
 * not parse, gives no value.
 */
#include "common/process_start.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <string>
#include <string_view>

namespace lirn {
namespace {

std::optional<std::string> read_stat(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text(1024, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    // A signal only repeats the read; any other error ends the loop like end of file, with the
    // bytes read so far.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  return text;
}

std::int64_t clock_ms(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

}  // namespace

std::optional<std::uint64_t> process_start_ticks(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  auto text = read_stat(pid);
  if (!text) return std::nullopt;
  // "pid (comm) state ppid ...": the name may hold spaces and parentheses,
  // so fields are counted from the last ')'. The start is field 22.
  std::size_t close = text->rfind(')');
  // Skips ") " to reach the state letter, which must exist for front() below.
  if (close == std::string::npos || close + 2 >= text->size()) return std::nullopt;
  std::string_view rest = std::string_view(*text).substr(close + 2);
  if (rest.front() == 'Z' || rest.front() == 'X') return std::nullopt;
  // Each turn drops one field: 19 turns take the front from field 3 to field 22.
  for (int field = 3; field < 22; ++field) {
    std::size_t space = rest.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(space + 1);
  }
  std::uint64_t ticks = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), ticks);
  if (ec != std::errc() || end == rest.data()) return std::nullopt;
  return ticks;
}

std::uint64_t own_process_start_ticks() {
  // Initialised once even when threads race here; 0 stands for a start that could not be read.
  static const std::uint64_t ticks = process_start_ticks(::getpid()).value_or(0);
  return ticks;
}

std::optional<std::int64_t> process_start_unix_ms(pid_t pid) {
  auto ticks = process_start_ticks(pid);
  if (!ticks) return std::nullopt;
  static const long per_second = ::sysconf(_SC_CLK_TCK);
  // Multiplying first keeps fractions of a second: 12345 ticks at 100 per second give 123450 ms.
  const auto since_boot =
      static_cast<std::int64_t>(*ticks * 1000 / static_cast<std::uint64_t>(per_second));
  // The start counts on the boot clock; the wall clock now minus the time
  // since then.
  return clock_ms(CLOCK_REALTIME) - (clock_ms(CLOCK_BOOTTIME) - since_boot);
}

}  // namespace lirn
