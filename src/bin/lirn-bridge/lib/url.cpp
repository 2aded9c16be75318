/*
 * Turns a local file into a link served by the bridge. url_command checks the path and the
 * settings before it contacts or starts anything, then takes a bridge that already answers or has
 * start_and_wait launch a helper. The record obtained either way supplies the port and secret for
 * the registration request. Once the reply is accepted, the chosen link mode is saved in the
 * settings and the URL is returned.
 */
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "bin/lirn-bridge/lib/cli.h"
#include "bridge/records/agent_bridge_settings.h"
#include "bridge/setup/agent_link.h"
#include "bridge/setup/health_probe.h"
#include "bridge/setup/helper_lookup.h"
#include "bridge/setup/local_links.h"
#include "common/file_kinds.h"
#include "common/paths.h"
#include "common/time.h"
#include "platform/directories.h"

namespace lirn::bridge::cli {
namespace {

using namespace std::chrono_literals;

std::expected<std::string, std::string> absolute(const std::string& path) {
  // An absolute path is returned unchanged. An empty path yields the current directory itself, and
  // links are not resolved here.
  if (is_absolute_path(path)) return path;
  std::string buffer(4096, '\0');
  // getcwd reports ERANGE when the buffer is too small, so it grows from 4096 to 8192 and on until
  // the path fits. Other errors end the loop, which would otherwise never finish.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE)
      return std::unexpected("Could not read current directory: " +
                             std::string(std::strerror(errno)));
    buffer.resize(buffer.size() * 2);
  }
  // Cuts the zero padding after the terminator; left in, it would end up in the middle of the
  // joined path.
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return path.empty() ? buffer : join_path(buffer, path);
}

// Follows links, so a linked asset root is accepted, while the document itself is checked with
// lstat and may not be a link.
bool is_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::unexpected<std::string> fail(const BridgeCallError& error) {
  return std::unexpected(bridge_call_error_text(error));
}

// Starts a helper and waits up to 5 s for it (or any current bridge) to
// answer.
std::expected<DiscoveryRecord, std::string> start_and_wait(
    const std::filesystem::path& app_data_dir, const std::filesystem::path& discovery_path) {
  (void)setup::stop_bridge_helper_from_discovery(app_data_dir);
  // Tells a sandbox that forbids loopback connections from a port where nobody listens. A
  // permission error stops here, before a helper is started that this process couldn't reach;
  // other results, such as a refusal, are ignored.
  if (int error = setup::loopback_connect_error(9, 50ms); setup::is_permission_denied(error)) {
    return std::unexpected(sandbox_blocked_message(std::nullopt));
  }
  auto helper = setup::resolve_bridge_helper_path();
  if (!helper) return std::unexpected(helper.error());
  std::vector<std::pair<std::string, std::string>> env{
      {std::string(platform::kBridgeAppDataDirVariable), app_data_dir.string()}};
  // With the directory handed over, the helper skips its own search for assets. Not finding them
  // here is no reason to stop, as serve_command looks again.
  if (auto assets = locate_bridge_assets())
    env.emplace_back(std::string(setup::kAssetDirVariable), assets->string());
  // Success means only that the process was started; whether it serves is learned from the polling
  // below.
  if (auto started = setup::spawn_detached(*helper, {"serve"}, env); !started) {
    return std::unexpected("Could not start Lirn Bridge helper: " + started.error());
  }
  // A steady clock keeps changes of the wall clock from stretching or cutting the wait. The
  // deadline is tested between attempts, so one begun just before it still runs to its end.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  BridgeCallError last = message_error(std::string(kNotAnswering));
  while (std::chrono::steady_clock::now() < deadline) {
    auto found = find_healthy_bridge(discovery_path);
    if (found) return std::move(*found);
    // Blocked access won't clear by waiting, so it is reported at once.
    if (std::holds_alternative<AccessBlocked>(found.error())) return fail(found.error());
    // Keeps the latest failure, so that a time-out is explained by what the last probe saw.
    last = found.error();
    std::this_thread::sleep_for(100ms);
  }
  return std::unexpected(bridge_call_error_text(last) +
                         "\nRun `lirn-bridge doctor` for diagnostics.");
}

}  // namespace

CliResult url_command(const std::string& path_argument,
                      const std::optional<std::string>& asset_root,
                      const std::filesystem::path& app_data_dir,
                      const std::filesystem::path& discovery_path) {
  auto path = absolute(path_argument);
  if (!path) return std::unexpected(path.error());
  // Judged from the path before the disk is touched, so an unsupported name gets this message even
  // if no such file exists.
  const FileKind* kind = file_kind_for_path(*path);
  if (!kind || !kind->enabled || !kind->bridge) {
    return std::unexpected(std::string(
        "Lirn Bridge opens notes and data files only (Markdown, CSV, TSV, JSON, JSONL)"));
  }
  struct stat info {};
  // lstat looks at the last component itself, which lets the next test see a link; stat would
  // report its target. Links among the parent directories are still followed.
  if (::lstat(path->c_str(), &info) != 0) return std::unexpected("File not found: " + *path);
  if (S_ISLNK(info.st_mode))
    return std::unexpected(std::string("Lirn Bridge does not register symlinks"));
  if (S_ISDIR(info.st_mode)) return std::unexpected("Path is not a file: " + *path);
  std::optional<std::string> root;
  if (asset_root) {
    auto absolute_root = absolute(*asset_root);
    if (!absolute_root) return std::unexpected(absolute_root.error());
    if (!is_directory(*absolute_root))
      return std::unexpected("Asset root is not a directory: " + *absolute_root);
    root = *absolute_root;
  }

  // Through the legacy copy, as the desktop program reads them: right after
  // an upgrade the data directory exists (the web view's storage) before the
  // desktop has copied the old settings in, and a plain read would see none.
  auto migrated = load_or_migrate_agent_bridge_settings(app_data_dir);
  if (!migrated) return std::unexpected(migrated.error());
  const auto& loaded = *migrated;
  // Tested before the enabled flag, so that broken settings lead to advice to repair them, not to
  // enable the bridge.
  if (loaded.issue) {
    return std::unexpected(
        std::string("Lirn Agent Bridge settings need repair. Open Lirn and repair Agent Bridge."));
  }
  if (!loaded.settings.enabled) {
    return std::unexpected(std::string("Enable Agent Bridge in Lirn to use `lirn-bridge url`."));
  }

  DiscoveryRecord record;
  // Blocked access ends the command, since a new helper would be just as unreachable. Other
  // failures, a stale build included, lead to a replacement.
  if (auto found = find_healthy_bridge(discovery_path)) {
    record = std::move(*found);
  } else if (std::holds_alternative<AccessBlocked>(found.error())) {
    return fail(found.error());
  } else {
    auto started = start_and_wait(app_data_dir, discovery_path);
    if (!started) return std::unexpected(started.error());
    record = std::move(*started);
  }

  // The secret comes from a record whose bridge has passed the proof in probe_health, and the
  // request goes to that record's port.
  const std::string body = setup::register_request_body(*path, root, record.registrationSecret);
  auto reply = send_bridge_request(record.port, "POST", "/api/register", body);
  if (!reply) return fail(reply.error());
  if (reply->status == 400) {
    return std::unexpected(
        std::string("Lirn Bridge rejected this path. Only local Markdown files are supported."));
  }
  if (reply->status == 403) {
    return std::unexpected(
        std::string("Lirn Bridge discovery is stale. Run `lirn-bridge doctor` or repair Agent "
                    "Bridge in Lirn."));
  }
  if (reply->status != 200)
    return std::unexpected(
        fmt::format("Lirn Bridge registration failed with HTTP {}", reply->status));
  // The prefix tested below includes the slash after the port, so with port 989 a URL on port 9898
  // doesn't match.
  auto registered = deserialize_helper_register_response(reply->body);
  // The reply's URL is printed as it stands, so it must be this bridge's own.
  if (!registered ||
      !registered->url.starts_with(fmt::format("http://127.0.0.1:{}/d/", record.port))) {
    return std::unexpected(std::string("Lirn Bridge registration response was invalid"));
  }

  const auto choice = setup::build_local_link(setup::kNoPortReason, record.port, registered->token,
                                              registered->url);
  // Under the settings lock: a disable saved since our first read stays.
  (void)update_agent_bridge_settings(
      app_data_dir, [&](LoadedAgentBridgeSettings& again) -> std::expected<bool, std::string> {
        if (again.issue || !again.settings.enabled) return false;
        auto links = local_links_record_for_mode(choice.selectedMode, choice.provider,
                                                 choice.fallbackReason, now_unix_ms());
        if (links == again.settings.localLinks) return false;
        again.settings.localLinks = links;
        return true;
      });
  // The result of the settings update is ignored: the file is already registered, so a failed save
  // doesn't cost the user the link.
  return choice.url;
}

}  // namespace lirn::bridge::cli
