#include "common/log.h"

#include <unistd.h>

#include <string>

namespace lirn {

void log_line_prefixed(std::string_view prefix, std::string_view text) {
  std::string line;
  line.reserve(prefix.size() + text.size() + 1);
  line.append(prefix).append(text).push_back('\n');
  // One write(2) keeps the line whole between threads and processes.
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void log_line(std::string_view text) { log_line_prefixed("[lirn] ", text); }

}  // namespace lirn
