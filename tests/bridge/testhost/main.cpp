// lirn-bridge-testhost: starts the in-process bridge the way the desktop does
// and serves until SIGTERM or SIGINT, so tests can drive it over real sockets.
//
//   lirn-bridge-testhost [--app-data DIR] [--assets DIR] [--owner app|helper]
//                        [--preferred-port N] [--interval-ms N] [--write-timeout-s N]
//
// Prints "ready <port>" (or "external" when another bridge is adopted) on
// standard output once started; the bridge's own lines go to standard error.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/http/asset_source.h"
#include "bridge/http/standalone_runtime.h"
#include "bridge/setup/bridge_ownership.h"
#include "bridge/setup/desktop_launcher.h"
#include "bridge/setup/process_control.h"
#include "platform/directories.h"

namespace {

using namespace lirn;
using namespace lirn::bridge;

int fail(const std::string& text) {
  std::fprintf(stderr, "lirn-bridge-testhost: %s\n", text.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> app_data;
  std::optional<std::filesystem::path> assets_dir;
  bool helper = false;
  setup::BridgeConfig config;
  http::ServerLimits limits;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) return {};
      return argv[++i];
    };
    if (arg == "--app-data") {
      app_data = value();
    } else if (arg == "--assets") {
      assets_dir = value();
    } else if (arg == "--owner") {
      helper = value() == "helper";
    } else if (arg == "--preferred-port") {
      config.preferredPort = static_cast<std::uint16_t>(std::stoi(value()));
    } else if (arg == "--interval-ms") {
      config.interval = std::chrono::milliseconds(std::stoi(value()));
    } else if (arg == "--write-timeout-s") {
      limits.write_timeout = std::chrono::seconds(std::stoi(value()));
    } else {
      return fail("unknown argument " + std::string(arg));
    }
  }
  if (!app_data) {
    auto dir = platform::app_data_dir();
    if (!dir) return fail(dir.error());
    app_data = *dir;
  }
  if (!assets_dir) {
    if (auto own = setup::own_program_dir()) assets_dir = http::locate_asset_dir(*own);
  }

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  // Blocked before any thread starts, so only sigwait below sees them.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  http::StandaloneRuntime runtime;
  std::shared_ptr<const http::AssetSource> assets;
  if (assets_dir) assets = std::make_shared<http::DirectoryAssetSource>(*assets_dir);
  setup::BridgeOwnership ownership(
      [&]() -> std::expected<setup::BridgeStartContext, BridgeStartError> {
        return setup::BridgeStartContext{
            .app_data_dir = *app_data,
            .config = config,
            .assets = assets,
            .owner = helper ? setup::background_helper_owner() : setup::in_app_bridge_owner(),
            .executors = runtime.executors(),
            .launcher = setup::launch_desktop_app_with_file,
            .limits = limits,
        };
      });
  if (auto started = ownership.start_at_launch(); !started) {
    return fail("bridge startup failed: " + started.error().display());
  }
  if (ownership.kind() == setup::BridgeOwnership::SlotKind::external) {
    std::printf("external\n");
    std::fflush(stdout);
    return 0;
  }
  std::printf("ready %u\n", static_cast<unsigned>(ownership.running()->port()));
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stop_signals, &signal);
  ownership.stop();
  // A bounded wait: requests in flight get their replies, a stalled client
  // does not keep the process.
  bool drained = ownership.wait_drained(std::chrono::seconds(30));
  std::fprintf(stderr, "lirn-bridge-testhost: stopped%s\n", drained ? "" : " (drain timed out)");
  std::fflush(stderr);
  std::_Exit(0);
}
