#pragma once

// The bodies of the nine index commands, for the desktop dispatcher.
//
// Each body is a plain synchronous function, safe on any thread. The seven
// asynchronous commands are meant to run as one job each on the blocking
// pool (workspace_index_open, _reconcile, _upsert, _remove, _rename,
// _search, _backlinks); _status and _close answer at once and may run on the
// dispatching thread, even while a build holds the index.
//
// Replies are compact JSON text; errors are the text the front end shows.
// The bodies catch everything: a failure inside a job comes back as the
// command's "index <op> task failed: " text (see task_failed_text) rather
// than as an exception. Argument binding (missing keys, wrong JSON types,
// negative or fractional limits) is the dispatcher's and happens before a
// body runs.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "workspace_index/manager.h"

namespace lirn::workspace_index {

inline constexpr std::string_view kStatusEvent = "workspace-index://status";

struct CommandContext {
  std::shared_ptr<WorkspaceIndexManager> manager;
  // Sends an event with its compact JSON payload to every window. Called on
  // the thread of the body; failures are the emitter's to swallow.
  std::function<void(std::string_view event, std::string payload_json)> emit;
  // The application's per-user cache directory, or the framework's
  // description of why it is unavailable. Default: the XDG cache directory
  // from src/platform.
  std::function<std::expected<std::filesystem::path, std::string>()> cache_dir;
  // Runs a job on the blocking pool without waiting for it (the background
  // build after an open). Required for workspace_index_open.
  std::function<void(std::function<void()> job)> spawn_blocking;
};

using CommandReply = std::expected<std::string, std::string>;

// workspace_index_open {workspace}
//   Reply: IndexStatus JSON (state "building" or "updating", revision 0; or
//   "degraded" with "degradedReason" when the folder cannot be indexed).
//   Emits the same status first; a non-degraded open then spawns the
//   background build, which emits its own status when it ends.
//   Errors: "app cache dir unavailable: <why>" (nothing touched).
CommandReply workspace_index_open(const CommandContext& ctx, std::string_view workspace);

// workspace_index_reconcile {workspace}: full build/reconcile; emits and
//   replies IndexStatus. Errors: the index error text, e.g.
//   "workspace is not the active index generation", "sqlite error: ...".
CommandReply workspace_index_reconcile(const CommandContext& ctx, std::string_view workspace);

// workspace_index_upsert {workspace, path, content?}: content absent/null
//   reads the file. Emits and replies IndexStatus (also when unchanged).
//   Errors: index error texts, including "invalid path: <reason>".
CommandReply workspace_index_upsert(const CommandContext& ctx, std::string_view workspace,
                                    std::string_view path, std::optional<std::string_view> content);

// workspace_index_remove {workspace, path}: a document or a folder.
CommandReply workspace_index_remove(const CommandContext& ctx, std::string_view workspace,
                                    std::string_view path);

// workspace_index_rename {workspace, oldPath, newPath}
CommandReply workspace_index_rename(const CommandContext& ctx, std::string_view workspace,
                                    std::string_view old_path, std::string_view new_path);

// workspace_index_search {workspace, query, limit?}: limit absent/null = 20,
//   at most 100. Reply: SearchHit array ("[]" while building). No event.
CommandReply workspace_index_search(const CommandContext& ctx, std::string_view workspace,
                                    std::string_view query, std::optional<std::uint64_t> limit);

// workspace_index_backlinks {workspace, path, limit?}: limit absent/null =
//   500, at most 2000. Reply: Backlink array. No event.
CommandReply workspace_index_backlinks(const CommandContext& ctx, std::string_view workspace,
                                       std::string_view path, std::optional<std::uint64_t> limit);

// workspace_index_status {}: IndexStatus JSON or "null"; never fails, never
//   waits for a running build.
std::string workspace_index_status(const CommandContext& ctx);

// workspace_index_close {}: "null"; never fails, never waits (a running build
//   stops at its next step).
std::string workspace_index_close(const CommandContext& ctx);

// The background build a successful open starts: reconciles, emits the
// status. A build that stops because the index was closed or replaced ends
// silently; any other failure is logged, and a failed first build emits the
// degraded status it leaves.
void index_status_task(const CommandContext& ctx, std::string workspace);

std::uint64_t bounded_search_limit(std::optional<std::uint64_t> limit);
std::uint64_t bounded_backlinks_limit(std::optional<std::uint64_t> limit);

// "index <op> task failed: <description>" for a job that did not complete;
// op is one of open, upsert, remove, rename, reconcile, search, backlinks.
std::string task_failed_text(std::string_view op, std::string_view description);

}  // namespace lirn::workspace_index
