/*
 * Carries document paths from a launch, a second launch or a followed link to the main window's
 * front end. Until the front end has asked for its documents they collect in a pending list; after
 * that they are sent as an event. The shared OpenedDocuments state decides between the two through
 * frontend_ready, and its launched flag says whether a missing main window may be created yet.
 */
#include "desktop/opened_documents.h"

#include <algorithm>

#include "common/log.h"
#include "desktop/command_line_documents.h"
#include "desktop/dispatch/results.h"
#include "desktop/main_window.h"

namespace lirn::desktop {
namespace {

// Keeps the first occurrence and the order: "/a", "/b", "/a" becomes "/a", "/b". Paths are
// compared as text, so two spellings of one file both stay.
void drop_later_duplicates(std::vector<std::string>& paths) {
  std::vector<std::string> kept;
  for (auto& path : paths) {
    if (std::ranges::find(kept, path) == kept.end()) kept.push_back(std::move(path));
  }
  paths = std::move(kept);
}

}  // namespace

std::optional<std::vector<std::string>> take_or_queue_documents(OpenedDocumentsState& state,
                                                                std::vector<std::string> paths) {
  drop_later_duplicates(paths);
  if (paths.empty()) return std::nullopt;
  // The ready check and the append happen in one `with`, so take_pending_documents cannot empty
  // the list between them and leave a path behind.
  return state.value.with([&](OpenedDocuments& o) -> std::optional<std::vector<std::string>> {
    if (o.frontend_ready) return std::move(paths);
    for (auto& path : paths) {
      if (std::ranges::find(o.pending, path) == o.pending.end())
        o.pending.push_back(std::move(path));
    }
    return std::nullopt;
  });
}

void queue_opened_documents(framework::AppHandle& app, std::vector<std::string> paths) {
  if (paths.empty()) return;
  auto* state_ptr = app.states().try_get<OpenedDocumentsState>();
  if (state_ptr == nullptr) return;
  auto& state = *state_ptr;
  // Asked afresh at each use. Before the ready event sets the flag, paths are only stored and no
  // window is created here.
  auto launched = [&state]() {
    return state.value.with([](const OpenedDocuments& o) { return o.launched; });
  };
  auto deliver = take_or_queue_documents(state, std::move(paths));
  auto main = app.window("main");
  bool has_main = main && main->alive();
  if (!deliver) {
    // The new window's front end collects the pending paths.
    if (!has_main && launched()) ensure_main_window(app, "/");
    return;
  }
  // The front end had reported ready, but its window is gone. Clearing the flag makes the second
  // call store the paths in pending, where the next window's page picks them up.
  if (!has_main) {
    state.value.with([](OpenedDocuments& o) { o.frontend_ready = false; });
    take_or_queue_documents(state, std::move(*deliver));
    if (launched()) ensure_main_window(app, "/");
    return;
  }
  focus_main_window(app);
  main->emit("native:open-documents", string_list_json(*deliver));
}

std::vector<std::string> take_pending_documents(OpenedDocumentsState& state) {
  // Setting the flag and emptying the list belong together: paths queued before this are in the
  // returned list, and paths queued after it go out as events.
  return state.value.with([](OpenedDocuments& o) {
    o.frontend_ready = true;
    return std::exchange(o.pending, {});
  });
}

void forward_second_instance(framework::AppHandle& app, std::span<const std::string> argv,
                             const std::filesystem::path& working_directory) {
  std::vector<std::string> arguments;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const auto& argument = argv[i];
    // Options are dropped before paths are resolved; otherwise "--flag" would turn into a file
    // name under the working directory.
    if (argument.size() >= 2 && argument.starts_with("--")) continue;
    std::filesystem::path path(argument);
    if (path.is_relative() && !working_directory.empty() && argument != "-") {
      // With working directory "/home/u", "../a.md" becomes "/home/a.md". This process may run in
      // another directory, so a relative path would point elsewhere here.
      arguments.push_back((working_directory / path).lexically_normal().string());
    } else {
      arguments.push_back(argument);
    }
  }
  queue_opened_documents(app, command_line_documents(arguments));
  // Also done when no document was named, so that launching the program again brings the window
  // forward.
  focus_main_window(app);
}

}  // namespace lirn::desktop
