#pragma once
// The application and its run loop on GtkApplication.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/context.h"
#include "framework/ipc.h"
#include "framework/window.h"

namespace lirn::framework {

// Run events, delivered on the main thread.
struct RunEvent {
  enum class Kind {
    ready,           // after setup, before the loop dispatches anything else
    exit_requested,  // request_exit(code) or the last window closed
    exit,            // the loop is ending; last chance to write state
  };
  Kind kind = Kind::ready;
  // exit_requested: the requested code; none when the last window closed.
  std::optional<int> code;
  // exit_requested only: keep running.
  std::function<void()> prevent_exit;
};

// Window events, delivered on the main thread.
struct WindowEvent {
  enum class Kind { close_requested, destroyed, focused, unfocused };
  Kind kind = Kind::focused;
  std::string label;
  // close_requested only: keep the window open.
  std::function<void()> prevent_close;
};

// A plugin: a named set of commands reached as "plugin:NAME|command", after
// the permission check. `handler` sees Invocation::command without the
// prefix; returning false answers "Command {full name} not found".
struct Plugin {
  std::string name;
  CommandHandler handler;
  // Scripts injected at document start into every page of every window.
  std::vector<std::string> init_scripts;
  // Where the plugin's calls from a page are taken in, when not on the
  // window's thread: the message is parsed there too, so a note-sized
  // payload never holds up key events. Must keep the calls in order.
  std::function<void(std::function<void()>)> receive;
};

// Second-instance hand-over: the other process's arguments (its program path
// first) and its working directory.
using SecondInstanceHandler =
    std::function<void(AppHandle& app, std::vector<std::string> argv, std::string cwd)>;

using SetupHook = std::function<std::expected<void, std::string>(AppHandle& app)>;
using RunEventHandler = std::function<void(AppHandle& app, RunEvent& event)>;
using WindowEventHandler = std::function<void(AppHandle& app, WindowEvent& event)>;
// Top-level navigation of a window's web view: true allows it.
using NavigationHook =
    std::function<bool(AppHandle& app, std::string_view label, std::string_view url)>;
// A main-frame load started in a window's web view.
using PageLoadHook =
    std::function<void(AppHandle& app, std::string_view label, std::string_view url)>;

// Collects what the program registers, in the program's order; build()
// turns it into the running application. All of it runs on the main thread.
class AppBuilder {
 public:
  AppBuilder();

  AppBuilder& single_instance(SecondInstanceHandler handler);
  AppBuilder& plugin(Plugin plugin);
  // Registers a managed state (aborts on a second registration of T).
  template <class T, class... Args>
  AppBuilder& manage(Args&&... args) {
    states().manage<T>(std::forward<Args>(args)...);
    return *this;
  }
  AppBuilder& invoke_handler(CommandHandler handler);
  AppBuilder& on_window_event(WindowEventHandler handler);
  AppBuilder& on_navigation(NavigationHook hook);
  AppBuilder& on_page_load(PageLoadHook hook);
  AppBuilder& setup(SetupHook hook);

  // Builds the app from `context`, creates the configuration's windows after
  // the loop starts, runs setup then the Ready event, and runs until exit.
  // Returns the process exit code. A setup error is written to standard error
  // as "Failed to setup app: {error}" and ends the process with code 1.
  int run(std::shared_ptr<const Context> context, int argc, char** argv,
          RunEventHandler on_run_event = {});

  struct Parts;

 private:
  std::shared_ptr<Parts> parts_;
};

// Whether this process was started for automated tests: the program allows
// WebDriver automation only when LIRN_ALLOW_AUTOMATION=1 is set and the
// driver passed "--automation".
bool automation_requested(int argc, char** argv);

}  // namespace lirn::framework
