#pragma once

#include <chrono>
#include <expected>
#include <span>
#include <string>

#include "framework/ipc.h"

namespace lirn::desktop {

struct SetupOptions {
  // The reveal deadline of the main window.
  std::chrono::milliseconds reveal_deadline = std::chrono::seconds(5);
  bool start_supervisor = true;
};

// The start-up work, once, on the main thread, after the configured windows
// exist: queue the command line's documents, theme, native menu, backdrop,
// Agent Bridge (launch start, reconciliation, helper refresh, supervisor),
// session restore and the main window's reveal deadline. Only a failed menu
// build (or a supervisor thread that cannot start) is an error.
std::expected<void, std::string> setup_app(framework::AppHandle& app,
                                           std::span<const std::string> argv,
                                           const SetupOptions& options = {});

}  // namespace lirn::desktop
