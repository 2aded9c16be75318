#include "desktop/startup_reveal.h"

#include <fmt/format.h>

#include <cstdlib>
#include <string_view>
#include <utility>

#include "common/log.h"
#include "common/startup_trace.h"
#include "desktop/main_window.h"
#include "desktop/pdf_warm_up.h"
#include "desktop/states/startup_reveal_gate.h"

namespace lirn::desktop {

namespace {

bool automation_allowed() {
  const char* allowed = std::getenv("LIRN_ALLOW_AUTOMATION");
  return allowed && std::string_view(allowed) == "1";
}

}  // namespace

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
  if (gate == nullptr || !gate->mark_revealed(window.label())) {
    // Tests wait for this, or the reveal it made, before checking for one.
    if (automation_allowed())
      log_line_prefixed("[lirn-test] startup report after reveal for ", window.label());
    return;
  }
  reveal_window(window, state);
}

std::chrono::milliseconds startup_reveal_deadline() {
  const char* value = std::getenv("LIRN_TEST_REVEAL_DEADLINE_MS");
  if (automation_allowed() && value) {
    char* end = nullptr;
    long ms = std::strtol(value, &end, 10);
    if (end != value && *end == '\0' && ms > 0) return std::chrono::milliseconds(ms);
  }
  return std::chrono::seconds(5);
}

void start_reveal_deadline(framework::AppHandle& app, std::string label,
                           std::chrono::milliseconds delay) {
  auto* owner = app.states().try_get<StartupRevealGate>();
  if (owner == nullptr) return;  // nothing could mark the window revealed
  auto* app_ptr = &app;          // the gate is a state of the app: the app outlives its timer
  owner->schedule_deadline(label, delay, [app_ptr, label]() {
    app_ptr->run_on_main([app_ptr, label]() {
      auto window = app_ptr->window(label);
      // Whole-program tests wait for this line before checking that the
      // window was revealed once: the deadline has had its chance.
      auto passed = [&label]() {
        if (automation_allowed())
          log_line_prefixed("[lirn-test] startup deadline passed for ", label);
      };
      if (!window || !window->alive() || window->is_visible()) return passed();
      auto* gate = app_ptr->states().try_get<StartupRevealGate>();
      if (gate == nullptr || !gate->mark_revealed(label)) return passed();
      log_line(fmt::format("startup deadline hit for {} \u2014 revealing without frontend signal",
                           label));
      reveal_window(*window, "deadline");
      if (label == kMainLabel) schedule_pdf_warm_up(*app_ptr, kWarmUpAfterDeadline);
    });
  });
}

}  // namespace lirn::desktop
