#include "desktop/startup_reveal.h"

#include <fmt/format.h>

#include <thread>

#include "common/log.h"
#include "common/startup_trace.h"
#include "desktop/states/startup_reveal_gate.h"

namespace lirn::desktop {

void reveal_window(framework::Window& window, std::string_view reason) {
  trace_startup(fmt::format("revealed ({})", reason));
  log_line(fmt::format("startup reveal ({}) \u2192 {}", reason, window.label()));
  // Nothing to prepare natively on this platform before showing.
  window.show();
  window.set_focus();
}

void startup_surface_committed(framework::AppHandle& app, framework::Window& window,
                               std::string_view state) {
  auto* gate = app.states().try_get<StartupRevealGate>();
  if (gate == nullptr || !gate->mark_revealed(window.label())) return;
  reveal_window(window, state);
}

void start_reveal_deadline(framework::AppHandle& app, std::string label,
                           std::chrono::milliseconds delay) {
  auto* app_ptr = &app;  // the application lives for the whole process
  std::thread([app_ptr, label = std::move(label), delay]() {
    std::this_thread::sleep_for(delay);
    app_ptr->run_on_main([app_ptr, label]() {
      auto window = app_ptr->window(label);
      if (!window || !window->alive() || window->is_visible()) return;
      auto* gate = app_ptr->states().try_get<StartupRevealGate>();
      if (gate == nullptr || !gate->mark_revealed(label)) return;
      log_line(fmt::format("startup deadline hit for {} \u2014 revealing without frontend signal",
                           label));
      reveal_window(*window, "deadline");
    });
  }).detach();
}

}  // namespace lirn::desktop
