/*
 * Backs the default `Environment` with getenv and the password database, through one shared object
 * that is built on first use.
 */
#include "platform/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace lirn::platform {

namespace {

std::optional<std::string> process_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> process_account_home() {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // ERANGE means the buffer was too small. From 16384 bytes it doubles up to 2 MiB, and gives up
  // if that is still too little.
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    if (buffer.size() > (1u << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
  // pw_dir points into `buffer`, so the text must be copied before returning.
  return std::string(found->pw_dir);
}

}  // namespace

const Environment& process_environment() {
  static const Environment env{process_variable, process_account_home};
  return env;
}

}  // namespace lirn::platform
