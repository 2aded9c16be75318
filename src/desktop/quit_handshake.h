#pragma once

#include <chrono>
#include <string_view>

#include "desktop/states/quit_gate.h"
#include "framework/app.h"

namespace lirn::desktop {

inline constexpr std::chrono::milliseconds kQuitFallback{2500};

// For every exit request: true lets the exit go now; false holds it while
// the windows flush their edits (lirn://prepare-quit, then quit_ready from
// each, or the fallback).
bool on_exit_requested(QuitGate& gate, framework::AppHandle& app,
                       std::chrono::milliseconds fallback = kQuitFallback);

// One window's answer. The exit goes once every counted window has answered;
// a window answering twice counts once.
void quit_ready(QuitGate& gate, framework::AppHandle& app, std::string_view label);

// The run-event handler for exit requests: holds them during the handshake,
// and when the exit proceeds stops the in-process bridge and writes the
// session a last time.
void handle_run_event(framework::AppHandle& app, framework::RunEvent& event);

}  // namespace lirn::desktop
