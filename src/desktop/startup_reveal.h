#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "framework/ipc.h"

namespace lirn::desktop {

// Shows and focuses a window once its page has its first surface, or when the
// deadline passes first. Logs its failures; never reports them.
void reveal_window(framework::Window& window, std::string_view reason);

// The startup_surface_committed body: reveals the calling window the first
// time its label reports.
void startup_surface_committed(framework::AppHandle& app, framework::Window& window,
                               std::string_view state);

// Starts a detached thread that reveals `label` after `delay` unless it is
// visible by then or was revealed already.
void start_reveal_deadline(framework::AppHandle& app, std::string label,
                           std::chrono::milliseconds delay = std::chrono::seconds(5));

}  // namespace lirn::desktop
