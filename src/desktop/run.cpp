/*
 * Assembles the application and runs it to its end. States, plugins and handlers are put on the
 * builder first, then the context is built on a thread of its own, and only then does the event
 * loop start. Behaviour that varies between builds comes from the shell hooks, which are consulted
 * after install_shell_behaviour has run. Each way out ends the process directly through
 * end_process.
 */
#include "desktop/run.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/startup_trace.h"
#include "desktop/context_thread.h"
#include "desktop/dispatch/invoke_handler.h"
#include "desktop/main_window.h"
#include "desktop/managed_states.h"
#include "desktop/opened_documents.h"
#include "desktop/setup_app.h"
#include "desktop/shell_behaviour.h"
#include "desktop/shell_hooks.h"
#include "desktop/snap_layout.h"
#include "desktop/states/opened_documents_state.h"
#include "framework/app.h"
#include "framework/context.h"
#include "framework/plugins.h"

namespace lirn::desktop {
namespace {

// _exit skips the flushing of C streams that exit would do, so buffered output is written out by
// hand first.
[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

// Only the ready event is dealt with here; the others, exit requests among them, go to the hook if
// one is set.
void handle_run_event(framework::AppHandle& app, framework::RunEvent& event) {
  if (event.kind == framework::RunEvent::Kind::ready) {
    // From now on queued documents may open the main window.
    if (auto* opened = app.states().try_get<OpenedDocumentsState>()) {
      opened->value.with([](OpenedDocuments& o) { o.launched = true; });
    }
    return;
  }
  if (const auto& handler = shell_hooks().handle_run_event) handler(app, event);
}

std::shared_ptr<const framework::Context> build_context_on_thread() {
  std::shared_ptr<const framework::Context> context;
  // The closure writes to a local by reference, so this relies on run_on_named_thread returning
  // only once the closure has finished.
  auto started = run_on_named_thread("lirn-context", kContextThreadStack, [&context]() {
    auto built = framework::generated_context(framework::app_bundle());
    // Both failures in this function end the process, so the caller needs no error path of its
    // own.
    if (!built) {
      log_line("generated context failed during creation: " + built.error());
      end_process(101);
    }
    context = std::move(*built);
  });
  if (!started) {
    log_line("failed to create a thread with an 8 MiB stack for the application context: " +
             started.error());
    end_process(1);
  }
  return context;
}

}  // namespace

void run(int argc, char** argv) {
  trace_startup("main");
  std::vector<std::string> arguments(argv, argv + argc);

  framework::AppBuilder builder;
  builder.single_instance([](framework::AppHandle& app, std::vector<std::string> other_argv,
                             std::string cwd) { forward_second_instance(app, other_argv, cwd); });
  SnapLayoutConfig snap;
  snap.button_id = "lirn-window-maximize";
  builder.plugin(build_snap_layout_plugin(std::move(snap)));
  // The states go in before the loop starts, since the ready event, the setup steps and the exit
  // path look them up.
  register_managed_states(builder);
  install_shell_behaviour();
  const auto& hooks = shell_hooks();
  if (hooks.guard_navigation) builder.on_navigation(hooks.guard_navigation);
  builder.on_page_load(handle_page_load);
  // The framework's own plugins (opener, file system, dialog, process) unless
  // a build installs its own set.
  if (hooks.framework_plugins.empty()) {
    // This list is a temporary and its plugins can be moved out; the hook's list below is shared
    // and const, so those are copied.
    for (auto& plugin : framework::framework_plugins()) builder.plugin(std::move(plugin));
  } else {
    for (const auto& plugin : hooks.framework_plugins) builder.plugin(plugin);
  }
  builder.invoke_handler([](const framework::Invocation& call, const framework::Reply& reply) {
    // When the page's script first runs, for the start-up trace.
    static std::once_flag first;
    // Only the first call is traced, whichever thread it comes on; each call is then passed to the
    // handler.
    std::call_once(first, [] { trace_startup("first page call"); });
    return invoke_handler(call, reply);
  });
  if (hooks.handle_window_event) builder.on_window_event(hooks.handle_window_event);
  // The step list is made now and kept with the arguments in the closure, which the framework runs
  // later with the application handle.
  builder.setup([arguments, steps = program_setup_steps()](framework::AppHandle& app) {
    trace_startup("setup");
    return setup_app(app, arguments, steps);
  });

  auto context = build_context_on_thread();
  trace_startup("application context built");
  // The returned code becomes the exit status of the process.
  int code = builder.run(std::move(context), argc, argv, handle_run_event);
  end_process(code);
}

}  // namespace lirn::desktop
