/*
 * Finds the live window behind a call by doing the lookup on the main thread, whichever thread the
 * command runs on.
 */
#include "desktop/dispatch/command_call.h"

#include <future>

#include "framework/main_thread.h"

namespace lirn::desktop {

std::expected<std::shared_ptr<framework::Window>, std::string> CommandCall::window() const {
  std::shared_ptr<framework::Window> window;
  if (!invocation_.window_label.empty()) {
    if (framework::is_main_thread()) {
      window = app().window(invocation_.window_label);
    } else {
      std::promise<std::shared_ptr<framework::Window>> found;
      auto future = found.get_future();
      // future.get() holds this frame until the value is set, so the captured references stay
      // valid during the lookup.
      app().run_on_main([&] { found.set_value(app().window(invocation_.window_label)); });
      window = future.get();
    }
  }
  if (!window || !window->alive()) return std::unexpected("current webview is not a WebviewWindow");
  return window;
}

}  // namespace lirn::desktop
