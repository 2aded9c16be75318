// The workspace index commands: arguments are read here, the bodies are the
// index's own. Emitted statuses go to every window.
#include <boost/asio/post.hpp>

#include "desktop/dispatch/command_bodies.h"
#include "desktop/states/workspace_index_state.h"
#include "workspace_index/commands.h"

namespace lirn::desktop::commands {
namespace {

// Builds what each index command passes on to its body: the shared manager, a way to emit events
// and a way to start background jobs. It is made anew for each call and fails only when the
// manager state is absent. The callbacks hold the app's pointer and nothing of the call, so they
// can still be used once the call is over.
std::expected<workspace_index::CommandContext, std::string> index_context(const CommandCall& call) {
  auto manager = call.state<WorkspaceIndexManagerState>("manager");
  if (!manager) return std::unexpected(std::move(manager).error());
  auto* app = &call.app();  // lives for the whole process
  workspace_index::CommandContext context;
  // The first star opens the expected, the second follows the pointer to the state inside it.
  context.manager = **manager;
  context.emit = [app](std::string_view event, std::string payload) {
    app->emit(std::string(event), std::move(payload));
  };
  // The index's own background jobs (its build after an open, a repair)
  // run behind whatever a window shows: the first read of a workspace's
  // tree, a folder's rows, a search.
  context.spawn_blocking = [app](std::function<void()> job) {
    // post() only queues the job and returns, so the job never runs inside the command that asked
    // for it.
    boost::asio::post(app->runtime().background(), std::move(job));
  };
  return context;
}

}  // namespace

// The context comes before the arguments, so a missing manager is reported ahead of a bad
// argument. The other index commands keep this order.
Answer workspace_index_open(const CommandCall& call) {
  LIRN_DESKTOP_TRY(context, index_context(call));
  LIRN_DESKTOP_TRY(workspace, call.args().text("workspace"));
  return workspace_index::workspace_index_open(context, workspace);
}

Answer workspace_index_reconcile(const CommandCall& call) {
  LIRN_DESKTOP_TRY(context, index_context(call));
  LIRN_DESKTOP_TRY(workspace, call.args().text("workspace"));
  return workspace_index::workspace_index_reconcile(context, workspace);
}

Answer workspace_index_upsert(const CommandCall& call) {
  LIRN_DESKTOP_TRY(context, index_context(call));
  LIRN_DESKTOP_TRY(workspace, call.args().text("workspace"));
  LIRN_DESKTOP_TRY(path, call.args().text("path"));
  LIRN_DESKTOP_TRY(content, call.args().optional_text("content"));
  // Keeps a missing `content` apart from an empty one: without it the body gets nullopt, while ""
  // gives a view of length zero. The view points into `content`, which outlives the call below.
  std::optional<std::string_view> content_view;
  if (content) content_view = *content;
  return workspace_index::workspace_index_upsert(context, workspace, path, content_view);
}

Answer workspace_index_remove(const CommandCall& call) {
  LIRN_DESKTOP_TRY(context, index_context(call));
  LIRN_DESKTOP_TRY(workspace, call.args().text("workspace"));
  LIRN_DESKTOP_TRY(path, call.args().text("path"));
  return workspace_index::workspace_index_remove(context, workspace, path);
}

// Both paths are read before the index is called, so a request whose `newPath` cannot be read
// renames nothing.
Answer workspace_index_rename(const CommandCall& call) {
  LIRN_DESKTOP_TRY(context, index_context(call));
  LIRN_DESKTOP_TRY(workspace, call.args().text("workspace"));
  LIRN_DESKTOP_TRY(old_path, call.args().text("oldPath"));
  LIRN_DESKTOP_TRY(new_path, call.args().text("newPath"));
  return workspace_index::workspace_index_rename(context, workspace, old_path, new_path);
}

// `limit` goes on as an optional; no default or upper bound is applied here, which leaves both to
// the index.
Answer workspace_index_search(const CommandCall& call) {
  LIRN_DESKTOP_TRY(context, index_context(call));
  LIRN_DESKTOP_TRY(workspace, call.args().text("workspace"));
  LIRN_DESKTOP_TRY(query, call.args().text("query"));
  LIRN_DESKTOP_TRY(limit, call.args().optional_u64("limit"));
  return workspace_index::workspace_index_search(context, workspace, query, limit);
}

Answer workspace_index_backlinks(const CommandCall& call) {
  LIRN_DESKTOP_TRY(context, index_context(call));
  LIRN_DESKTOP_TRY(workspace, call.args().text("workspace"));
  LIRN_DESKTOP_TRY(path, call.args().text("path"));
  LIRN_DESKTOP_TRY(limit, call.args().optional_u64("limit"));
  return workspace_index::workspace_index_backlinks(context, workspace, path, limit);
}

// This command and workspace_index_close run directly in the dispatch, so their bodies hold up the
// main thread; the other index commands are jobs on the blocking pool.
Answer workspace_index_status(const CommandCall& call) {
  LIRN_DESKTOP_TRY(context, index_context(call));
  return workspace_index::workspace_index_status(context);
}

// Reads no workspace argument: the body has only the manager in the context to tell it what to
// close.
Answer workspace_index_close(const CommandCall& call) {
  LIRN_DESKTOP_TRY(context, index_context(call));
  return workspace_index::workspace_index_close(context);
}

}  // namespace lirn::desktop::commands
