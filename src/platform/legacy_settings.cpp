#include "platform/legacy_settings.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/atomic_file.h"
#include "platform/directories.h"

namespace lirn::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSettingsFile = "agent_bridge.json";

std::expected<std::string, std::string> read_whole_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(
        fmt::format("read {}: {}", path.string(), std::system_category().message(errno)));
  }
  std::string bytes;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(
          fmt::format("read {}: {}", path.string(), std::system_category().message(err)));
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::expected<void, std::string> migrate_legacy_agent_bridge_settings(const fs::path& app_dir,
                                                                      const Environment& env) {
  struct stat st {};
  if (::stat((app_dir / kSettingsFile).c_str(), &st) == 0) return {};
  PathResult legacy_dir = legacy_app_data_dir(env);
  if (!legacy_dir) return {};
  fs::path legacy = *legacy_dir / kSettingsFile;
  if (::stat(legacy.c_str(), &st) != 0) return {};

  auto bytes = read_whole_file(legacy);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return write_file_atomically(app_dir / kSettingsFile, *bytes,
                               {.temp_name = TempNameRule::kAppendTmp, .secret = true});
}

}  // namespace lirn::platform
