#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "bin/lirn-bridge/lib/cli.h"
#include "bridge/http/asset_source.h"
#include "bridge/http/standalone_runtime.h"
#include "bridge/records/agent_bridge_settings.h"
#include "bridge/setup/bridge_ownership.h"
#include "bridge/setup/desktop_launcher.h"
#include "bridge/setup/helper_lookup.h"
#include "common/atomic_file.h"
#include "platform/directories.h"

namespace lirn::bridge::cli {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kAlreadyRunning = "Lirn Bridge helper is already running.";
constexpr std::string_view kBridgeOff = "Agent Bridge is off; the Lirn Bridge helper exits.";

void log_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

bool helper_should_keep_running(const std::filesystem::path& app_data_dir) {
  auto loaded = load_or_migrate_agent_bridge_settings(app_data_dir);
  if (!loaded) return true;  // keep serving until the settings can be read
  return loaded->issue.has_value() || loaded->settings.enabled;
}

std::expected<std::filesystem::path, std::string> locate_bridge_assets() {
  if (const char* dir = std::getenv(setup::kAssetDirVariable.data())) {
    if (setup::holds_browser_app(dir)) return std::filesystem::path(dir);
    return std::unexpected("Lirn Bridge asset directory is missing the browser app (index.html): " +
                           std::string(dir));
  }
  auto self = setup::own_executable_path();
  if (!self) return std::unexpected("Could not locate current executable: " + self.error());
  std::vector<std::filesystem::path> candidates;
  if (self->has_parent_path()) candidates = setup::bundled_asset_candidates(self->parent_path());
  std::error_code ec;
  if (auto cwd = std::filesystem::current_path(ec); !ec) candidates.push_back(cwd / "dist");
  for (const auto& dir : candidates) {
    if (setup::holds_browser_app(dir)) return dir;
  }
  return std::unexpected(std::string("Could not locate Lirn Bridge browser assets"));
}

CliResult serve_command() {
  auto dir = platform::bridge_serve_app_data_dir();
  if (!dir) return std::unexpected(std::string(kNoAppDataDir));
  const std::filesystem::path app_data_dir = *dir;
  auto assets_dir = locate_bridge_assets();
  if (!assets_dir) {
    log_line(assets_dir.error());
    return std::string(
        "Lirn Bridge helper: browser assets unavailable; exiting cleanly (the Lirn app serves "
        "links in this build).");
  }
  (void)create_directory_tree(app_data_dir, 0700);

  // Close-on-exec, so a desktop program started for open-in-app does not
  // inherit the lock and keep it after we end.
  const auto lock_path = app_data_dir / "bridge-helper.lock";
  const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return std::string(kAlreadyRunning);
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(lock);
    return std::string(kAlreadyRunning);
  }

  // Both live until the process ends: server threads use them to the last.
  // One I/O thread: its handlers are short (longer work goes to the blocking
  // pool), and one thread serving every connection saves the hand-offs and
  // wake-ups between two.
  auto* runtime = new http::StandaloneRuntime(1);
  auto assets = std::make_shared<http::DirectoryAssetSource>(*assets_dir);
  setup::BridgeStartContext context{
      .app_data_dir = app_data_dir,
      .config = setup::BridgeConfig{},
      .assets = assets,
      .owner = setup::background_helper_owner(),
      .executors = runtime->executors(),
      .launcher = setup::launch_desktop_app_with_file,
  };
  std::unique_ptr<setup::RunningBridge> running;
  while (!running) {
    if (!helper_should_keep_running(app_data_dir)) {
      ::close(lock);
      return std::string(kBridgeOff);
    }
    auto outcome = setup::bind_and_start_bridge(context);
    if (outcome) {
      if (auto* started = std::get_if<std::unique_ptr<setup::RunningBridge>>(&*outcome))
        running = std::move(*started);
    }
    if (!running) std::this_thread::sleep_for(750ms);
  }
  log_line("Lirn Bridge helper is serving (owner of the loopback bridge).");
  while (helper_should_keep_running(app_data_dir)) std::this_thread::sleep_for(2s);
  // Not stopped: the discovery file stays, and the failed health probe tells
  // every reader this process is gone.
  (void)running.release();
  ::close(lock);
  return std::string(kBridgeOff);
}

}  // namespace lirn::bridge::cli
