/*
 * Computes per-user paths by trying sources in order: an environment variable, then a place under
 * the home directory, and for the bridge also an older install's directory. Variables and the
 * account's home are read through the `Environment` passed in. A missing home is the one error
 * that starts here, and callers hand it up unchanged. The file system is consulted only to choose
 * between the two bridge directories and to read user-dirs.dirs.
 */
#include "platform/directories.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace lirn::platform {

namespace fs = std::filesystem;

namespace {

// An XDG variable counts only when it holds an absolute path.
std::optional<fs::path> absolute_variable(const Environment& env, const char* name) {
  std::optional<std::string> value = env.variable(name);
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  return fs::path(*value);
}

PathResult under_home_or(const Environment& env, const char* variable, const char* fallback) {
  // The home is looked up only after the variable is refused, so an absolute variable works even
  // for a user with no home.
  if (auto dir = absolute_variable(env, variable)) return *dir;
  PathResult home = home_dir(env);
  if (!home) return home;
  return *home / fallback;
}

// A link whose target is gone counts as absent, and so does a path that stat cannot reach, for
// example for lack of permission.
bool exists_following_links(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Reads the value of one `XDG_<NAME>_DIR=` line of user-dirs.dirs: either
// "$HOME/..." (or just "$HOME") or an absolute path, double-quoted, with
// backslash escapes. Anything else is not a value.
std::optional<fs::path> parse_user_dir_value(std::string_view value, const fs::path& home) {
  if (value.empty() || value.front() != '"') return std::nullopt;
  value.remove_prefix(1);
  fs::path base;
  if (value.starts_with("$HOME")) {
    std::string_view rest = value.substr(5);
    // The name must end here: "$HOME/Docs" and "$HOME" pass, "$HOMES/Docs" does not.
    if (!rest.empty() && rest.front() != '/' && rest.front() != '"') return std::nullopt;
    base = home;
    value = rest;
  } else if (!value.starts_with("/")) {
    return std::nullopt;
  }
  std::string text;
  bool closed = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    // The character after a backslash is taken as it is, so an escaped quote does not end the
    // value.
    if (c == '\\' && i + 1 < value.size()) {
      text.push_back(value[++i]);
    } else if (c == '"') {
      closed = true;
      break;
    } else {
      text.push_back(c);
    }
  }
  // Text after the closing quote is ignored, but a value whose quote never closes is refused.
  if (!closed) return std::nullopt;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // An empty base marks the absolute form. For the other form the leading slashes must go, since
  // joining a path with an absolute one discards the left side: "$HOME/Docs" leaves "/Docs", then
  // "Docs", which lands under the home. "$HOME/" leaves nothing and gives the home itself.
  if (base.empty()) return fs::path(text);
  while (!text.empty() && text.front() == '/') text.erase(0, 1);
  return text.empty() ? base : base / text;
}

std::optional<fs::path> read_user_dir(const fs::path& config_file, std::string_view key,
                                      const fs::path& home) {
  std::ifstream in(config_file);
  if (!in) return std::nullopt;
  std::optional<fs::path> found;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view rest(line);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (!rest.starts_with(key)) continue;
    rest.remove_prefix(key.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    // The key was matched only as a prefix; this rejects longer names such as
    // XDG_DOWNLOAD_DIR_OLD.
    if (rest.empty() || rest.front() != '=') continue;
    rest.remove_prefix(1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    // As in a shell, a later assignment wins.
    if (auto value = parse_user_dir_value(rest, home)) found = std::move(value);
  }
  // A later line whose value does not parse leaves the earlier one standing.
  return found;
}

}  // namespace

PathResult home_dir(const Environment& env) {
  // An empty HOME counts as unset, but unlike the XDG variables a relative one is accepted.
  if (std::optional<std::string> home = env.variable("HOME"); home && !home->empty()) {
    return fs::path(*home);
  }
  if (std::optional<std::string> home = env.account_home()) return fs::path(*home);
  return std::unexpected("home directory not found: HOME is not set and the user has no home");
}

PathResult data_home(const Environment& env) {
  return under_home_or(env, "XDG_DATA_HOME", ".local/share");
}

PathResult data_dir_with_identifier(std::string_view identifier, const Environment& env) {
  PathResult base = data_home(env);
  if (!base) return base;
  return *base / identifier;
}

PathResult app_data_dir(const Environment& env) {
  return data_dir_with_identifier(kAppIdentifier, env);
}

PathResult legacy_app_data_dir(const Environment& env) {
  return data_dir_with_identifier(kLegacyAppIdentifier, env);
}

PathResult bridge_cli_app_data_dir(const Environment& env) {
  PathResult primary = app_data_dir(env);
  // A failed lookup leaves here too, so `primary` holds a path from this point on.
  if (!primary || exists_following_links(*primary)) return primary;
  PathResult legacy = legacy_app_data_dir(env);
  // An error for the legacy directory is not reported; the primary path is still a usable answer.
  if (legacy && exists_following_links(*legacy)) return legacy;
  return primary;
}

PathResult bridge_serve_app_data_dir(const Environment& env) {
  std::string name(kBridgeAppDataDirVariable);
  if (std::optional<std::string> given = env.variable(name.c_str())) return fs::path(*given);
  return bridge_cli_app_data_dir(env);
}

PathResult app_cache_dir(const Environment& env) {
  PathResult base = under_home_or(env, "XDG_CACHE_HOME", ".cache");
  if (!base) return base;
  return *base / kAppIdentifier;
}

PathResult workspace_index_dir(const Environment& env) {
  PathResult cache = app_cache_dir(env);
  if (!cache) return cache;
  return *cache / "workspace-index";
}

PathResult downloads_dir(const Environment& env) {
  // Needed even when XDG_CONFIG_HOME is absolute, because "$HOME" entries and the last fallback
  // both build on it.
  PathResult home = home_dir(env);
  if (!home) return home;
  fs::path config = absolute_variable(env, "XDG_CONFIG_HOME").value_or(*home / ".config");
  if (auto dir = read_user_dir(config / "user-dirs.dirs", "XDG_DOWNLOAD_DIR", *home)) return *dir;
  return *home / "Downloads";
}

}  // namespace lirn::platform
