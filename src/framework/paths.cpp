/*
 * Finds the user's folders from the environment and the running program's path from /proc. An XDG
 * variable is tried first and a folder under HOME second; when neither gives an absolute path the
 * answer is none. No folder is created or checked for existence here, so callers must do that
 * themselves.
 */
#include "framework/paths.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace lirn::framework {
namespace {

// A relative or empty value counts as unset, so the caller moves on to its fallback.
std::optional<std::filesystem::path> env_dir(const char* name) {
  const char* v = std::getenv(name);
  if (v && *v == '/') return std::filesystem::path(v);
  return std::nullopt;
}

std::optional<std::filesystem::path> base(const char* xdg, const char* fallback) {
  if (auto p = env_dir(xdg)) return p;
  if (auto home = home_dir()) return *home / fallback;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() { return env_dir("HOME"); }

std::optional<std::filesystem::path> program_path() {
  // Read once and kept, with C++ guarding the first call against races. A failed first read is
  // kept as well, so later calls answer none too.
  static const std::optional<std::filesystem::path> path =
      []() -> std::optional<std::filesystem::path> {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
  }();
  return path;
}

std::optional<std::filesystem::path> app_data_dir(std::string_view identifier) {
  auto b = base("XDG_DATA_HOME", ".local/share");
  if (!b) return std::nullopt;
  return *b / std::string(identifier);
}

std::optional<std::filesystem::path> app_cache_dir(std::string_view identifier) {
  auto b = base("XDG_CACHE_HOME", ".cache");
  if (!b) return std::nullopt;
  return *b / std::string(identifier);
}

std::optional<std::filesystem::path> download_dir() {
  auto home = home_dir();
  auto config = base("XDG_CONFIG_HOME", ".config");
  if (config) {
    std::ifstream in(*config / "user-dirs.dirs");
    std::string line;
    // A missing file ends this loop at once and leads to the Downloads fallback.
    while (std::getline(in, line)) {
      constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
      if (!line.starts_with(key)) continue;
      std::string value = line.substr(key.size());
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      if (value.starts_with("$HOME")) {
        if (!home) return std::nullopt;
        // Five is the length of $HOME: with HOME=/home/u, "$HOME/Files" loses its quotes and
        // becomes /home/u/Files.
        value = home->string() + value.substr(5);
      }
      if (!value.empty() && value.front() == '/') return std::filesystem::path(value);
    }
  }
  if (home) return *home / "Downloads";
  return std::nullopt;
}

}  // namespace lirn::framework
