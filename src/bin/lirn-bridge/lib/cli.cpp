/*
 * Turns the argument list into one command's result. run_cli picks the command; for url, the
 * arguments are parsed, a default asset root is worked out if no option was given, and the data
 * directory and discovery path are resolved before url_command runs. Errors travel back as the
 * text to print.
 */
#include "bin/lirn-bridge/lib/cli.h"

#include <unistd.h>

#include <cstdlib>

#include "common/json/writer.h"
#include "common/paths.h"
#include "common/utf8.h"
#include "platform/directories.h"

namespace lirn::bridge::cli {
namespace {

std::unexpected<std::string> usage() { return std::unexpected(std::string(kUsage)); }
std::unexpected<std::string> url_usage() { return std::unexpected(std::string(kUrlUsage)); }

std::optional<std::string> current_dir() {
  std::string buffer(4096, '\0');
  // ERANGE means the path did not fit, so the buffer doubles, 4096 to 8192 and on; any other
  // error, such as a removed directory, gives none.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  // Cuts the unused zero bytes after the path, which would otherwise count as part of the string.
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

CliResult run_url(std::span<const std::string> rest) {
  auto parsed = parse_url_arguments(rest);
  if (!parsed) return std::unexpected(parsed.error());
  // Tests the flag and not the value, so an explicit empty --asset-root= also turns the default
  // off.
  if (!parsed->asset_root_given) {
    if (auto cwd = current_dir())
      parsed->asset_root = default_asset_root(parsed->path, *cwd, home_dir());
  }
  auto dir = cli_app_data_dir();
  if (!dir) return std::unexpected(std::string(kNoAppDataDir));
  return url_command(parsed->path, parsed->asset_root, *dir, resolve_discovery_path(*dir));
}

}  // namespace

CliResult run_cli(const std::vector<std::string>& args) {
  if (args.empty()) return usage();
  if (args[0] == "url") return run_url(std::span(args).subspan(1));
  // Only url takes further arguments; "serve x" ends in the usage text.
  if (args.size() != 1) return usage();
  if (args[0] == "serve") return serve_command();
  if (args[0] == "doctor") return doctor_command();
  if (args[0] == "print-skill") return print_skill_command();
  return usage();
}

std::expected<UrlArguments, std::string> parse_url_arguments(std::span<const std::string> args) {
  constexpr std::string_view kOption = "--asset-root";
  UrlArguments out;
  bool have_path = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!is_valid_utf8(arg)) return url_usage();
    std::optional<std::string> root;
    // The option is 12 characters long, so '=' must sit at index 12 and the value starts at 13.
    // Something like --asset-rootx fails both forms and is refused below as an unknown option.
    if (arg.starts_with(kOption) && arg.size() > kOption.size() && arg[kOption.size()] == '=') {
      root = arg.substr(kOption.size() + 1);
    } else if (arg == kOption) {
      if (i + 1 >= args.size() || !is_valid_utf8(args[i + 1])) return url_usage();
      // Advances past the value so that the loop does not read it as the path; a value starting
      // with '-' is accepted here.
      root = args[++i];
    } else if (arg.starts_with('-')) {
      return url_usage();
    } else {
      if (have_path) return url_usage();
      out.path = arg;
      have_path = true;
      continue;
    }
    // Checked for both spellings, and a second option is refused even if the first was empty.
    if (out.asset_root_given) return url_usage();
    out.asset_root_given = true;
    // An empty root would widen to the current directory; treat it as none.
    if (!root->empty()) out.asset_root = std::move(root);
  }
  if (!have_path) return url_usage();
  return out;
}

std::optional<std::string> default_asset_root(std::string_view path_argument,
                                              const std::string& cwd,
                                              const std::optional<std::string>& home) {
  const std::string file =
      is_absolute_path(path_argument) ? std::string(path_argument) : join_path(cwd, path_argument);
  // Both paths are canonicalized before the prefix test, so different spellings of one place
  // compare alike; if either fails, there is no default.
  auto cwd_canonical = canonicalize(cwd);
  auto file_canonical = canonicalize(file);
  if (!cwd_canonical || !file_canonical) return std::nullopt;
  if (!path_starts_with(*file_canonical, *cwd_canonical)) return std::nullopt;
  if (!parent_path(*cwd_canonical)) return std::nullopt;
  // With home /home/u, the directories /home/u and /home give none, while /home/u/notes passes. An
  // unknown home skips this test.
  if (home) {
    if (auto home_canonical = canonicalize(*home);
        home_canonical && path_starts_with(*home_canonical, *cwd_canonical)) {
      return std::nullopt;
    }
  }
  // The caller's own spelling is returned; the canonical form served only the checks.
  return cwd;
}

std::optional<std::filesystem::path> cli_app_data_dir() {
  auto dir = platform::bridge_cli_app_data_dir();
  if (!dir) return std::nullopt;
  return *dir;
}

std::filesystem::path resolve_discovery_path(const std::filesystem::path& app_data_dir) {
  // A variable set to an empty string still counts as set and wins over the later choices.
  if (const char* path = std::getenv(kDiscoveryPathVariable.data())) return path;
  if (const char* dir = std::getenv(platform::kBridgeAppDataDirVariable.data())) {
    return std::filesystem::path(dir) / "browser_bridge.json";
  }
  return discovery_record_path(app_data_dir);
}

}  // namespace lirn::bridge::cli
