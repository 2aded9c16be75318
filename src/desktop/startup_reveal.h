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

// The reveal deadline: 5 s, or for automated tests (LIRN_ALLOW_AUTOMATION=1)
// LIRN_TEST_REVEAL_DEADLINE_MS.
std::chrono::milliseconds startup_reveal_deadline();

// Reveals `label` after `delay` unless it is visible by then or was revealed
// already; the timer belongs to the app's StartupRevealGate.
void start_reveal_deadline(framework::AppHandle& app, std::string label,
                           std::chrono::milliseconds delay = startup_reveal_deadline());

}  // namespace lirn::desktop
