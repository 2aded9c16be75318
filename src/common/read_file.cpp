/*
 * Reads a file in chunks of up to 64 KiB until end of file or the limit, and drops what it has
 * read if a read fails.
 */
#include "common/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace lirn {

std::expected<std::string, FileError> read_file(const std::filesystem::path& path,
                                                std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(FileError::from_errno("open", path.native(), errno));
  std::string out;
  char buffer[65536];
  while (out.size() < limit) {
    // Capped at what is left, so the result never exceeds the limit.
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, as close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return std::unexpected(FileError::from_errno("read", path.native(), err));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace lirn
