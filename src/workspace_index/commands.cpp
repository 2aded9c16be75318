/*
 * Runs workspace index operations and turns their outcomes into serialized replies or error texts.
 * Exceptions thrown by the guarded operations become errors that name the operation, and a status
 * result is also sent out as an event. Opening an index, or an operation that fails with damage
 * pending, queues `index_status_task` on the caller's background runner. That task reconciles the
 * index and has no reply, so it reports through events and the log.
 */
#include "workspace_index/commands.h"

#include <fmt/format.h>

#include <exception>

#include "common/exception_text.h"
#include "common/log.h"
#include "platform/directories.h"
#include "workspace_index/serialize.h"

namespace lirn::workspace_index {
namespace {

void emit_status(const CommandContext& ctx, const IndexStatus& status) {
  // The context may come without an event sink; commands then still reply as usual.
  if (!ctx.emit) return;
  try {
    ctx.emit(kStatusEvent, serialize_index_status(status));
  } catch (...) {
    // A failed emit never changes the reply.
  }
}

template <typename Fn>
CommandReply guarded(std::string_view op, Fn&& fn) {
  try {
    return fn();
  } catch (...) {
    return std::unexpected(
        task_failed_text(op, exception_text(std::current_exception(), "unknown failure")));
  }
}

CommandReply status_reply(const CommandContext& ctx,
                          const std::expected<IndexStatus, IndexError>& result) {
  // A failure gives only the error text; no event goes out for it.
  if (!result) return std::unexpected(format_index_error(result.error()));
  emit_status(ctx, *result);
  return serialize_index_status(*result);
}

// A damaged index file is rebuilt from the files in the background, as after
// an open, so the next search finds it whole again.
void repair_if_damaged(const CommandContext& ctx, std::string_view workspace) {
  // Without a background runner nothing is repaired here, and an ordinary failure that left no
  // damage needs no rebuild.
  if (!ctx.spawn_blocking || !ctx.manager->damage_pending()) return;
  // The task can run after the command has returned, so it gets its own context and its own
  // string; the caller's `string_view` may be gone by then.
  CommandContext task_ctx = ctx;
  ctx.spawn_blocking([task_ctx, text = std::string(workspace)]() mutable {
    index_status_task(task_ctx, std::move(text));
  });
}

// Hands back the very reference it was given. The callers pass a temporary that lives until the
// enclosing `status_reply` has finished, so the result must not be kept beyond that expression.
template <typename T>
const std::expected<T, IndexError>& repaired(const CommandContext& ctx, std::string_view workspace,
                                             const std::expected<T, IndexError>& result) {
  if (!result) repair_if_damaged(ctx, workspace);
  return result;
}

}  // namespace

std::uint64_t bounded_search_limit(std::optional<std::uint64_t> limit) {
  // No limit gives 20, 5 stays 5, 1000 becomes 100, and 0 stays 0.
  return limit ? std::min<std::uint64_t>(*limit, 100) : 20;
}

std::uint64_t bounded_backlinks_limit(std::optional<std::uint64_t> limit) {
  // No limit gives 500, and 5000 becomes 2000.
  return limit ? std::min<std::uint64_t>(*limit, 2000) : 500;
}

std::string task_failed_text(std::string_view op, std::string_view description) {
  return fmt::format("index {} task failed: {}", op, description);
}

CommandReply workspace_index_open(const CommandContext& ctx, std::string_view workspace) {
  std::expected<std::filesystem::path, std::string> cache =
      ctx.cache_dir ? ctx.cache_dir() : platform::app_cache_dir();
  // Found before any index work starts, so this error has its own wording instead of the "task
  // failed" form.
  if (!cache) return std::unexpected("app cache dir unavailable: " + cache.error());
  return guarded("open", [&]() -> CommandReply {
    IndexStatus status = ctx.manager->open_workspace_index(*cache, workspace);
    emit_status(ctx, status);
    // The reply below describes the index as it was opened; what the reconcile finds arrives later
    // as events. An index that opened degraded is not reconciled from here.
    if (!status.degradedReason && ctx.spawn_blocking) {
      CommandContext task_ctx = ctx;
      ctx.spawn_blocking([task_ctx, text = std::string(workspace)]() mutable {
        index_status_task(task_ctx, std::move(text));
      });
    }
    return serialize_index_status(status);
  });
}

void index_status_task(const CommandContext& ctx, std::string workspace) {
  try {
    // A first build's batches are told as they are committed, so the page
    // shows how far it is and searches what is there.
    auto result = ctx.manager->reconcile_workspace_index(
        workspace, [&](const IndexStatus& status) { emit_status(ctx, status); });
    if (result) {
      emit_status(ctx, *result);
      return;
    }
    // The run was stopped as out of date, which is no failure of the index, so neither the log nor
    // the page hears of it.
    if (result.error().kind == IndexError::Kind::StaleGeneration) return;
    log_line(fmt::format("workspace index build failed for {}: {}", workspace,
                         format_index_error(result.error())));
    auto status = ctx.manager->current_index_status();
    // By now the manager may hold another workspace, or none. The status is sent only when it is
    // degraded and belongs to the workspace this task was started for.
    if (status && status->state == IndexState::degraded &&
        status->workspace == trim_trailing_slashes(workspace)) {
      emit_status(ctx, *status);
    }
  } catch (...) {
    // Nobody waits for this task's result, so an exception ends in the log instead of escaping
    // into the runner.
    log_line(fmt::format("workspace index build failed for {}: {}", workspace,
                         exception_text(std::current_exception(), "unknown failure")));
  }
}

CommandReply workspace_index_reconcile(const CommandContext& ctx, std::string_view workspace) {
  return guarded("reconcile", [&] {
    // Runs within the call and passes no progress callback, so only the final status is emitted. A
    // failure here queues no repair.
    return status_reply(ctx, ctx.manager->reconcile_workspace_index(workspace));
  });
}

CommandReply workspace_index_upsert(const CommandContext& ctx, std::string_view workspace,
                                    std::string_view path,
                                    std::optional<std::string_view> content) {
  return guarded("upsert", [&] {
    // A repair does not retry the change: the caller gets the error now, while the rebuild picks
    // up the files as they are on disk.
    return status_reply(
        ctx, repaired(ctx, workspace, ctx.manager->upsert_indexed_path(workspace, path, content)));
  });
}

CommandReply workspace_index_remove(const CommandContext& ctx, std::string_view workspace,
                                    std::string_view path) {
  return guarded("remove", [&] {
    return status_reply(
        ctx, repaired(ctx, workspace, ctx.manager->remove_indexed_path(workspace, path)));
  });
}

CommandReply workspace_index_rename(const CommandContext& ctx, std::string_view workspace,
                                    std::string_view old_path, std::string_view new_path) {
  return guarded("rename", [&] {
    // Both paths go to the manager in one call, so a single status or error covers the whole
    // rename.
    return status_reply(
        ctx,
        repaired(ctx, workspace, ctx.manager->rename_indexed_path(workspace, old_path, new_path)));
  });
}

CommandReply workspace_index_search(const CommandContext& ctx, std::string_view workspace,
                                    std::string_view query, std::optional<std::uint64_t> limit) {
  // The return type is spelled out because the two branches return different types, which a lambda
  // cannot deduce.
  return guarded("search", [&]() -> CommandReply {
    auto hits = ctx.manager->search_workspace_index(workspace, query, bounded_search_limit(limit));
    if (!hits) {
      // The repair is only queued, so this search still fails; one made after the rebuild can
      // succeed.
      repair_if_damaged(ctx, workspace);
      return std::unexpected(format_index_error(hits.error()));
    }
    // No hits is a success with an empty list, and a search sends no status event.
    return serialize_search_hits(*hits);
  });
}

CommandReply workspace_index_backlinks(const CommandContext& ctx, std::string_view workspace,
                                       std::string_view path, std::optional<std::uint64_t> limit) {
  return guarded("backlinks", [&]() -> CommandReply {
    auto links = ctx.manager->backlinks_for_path(workspace, path, bounded_backlinks_limit(limit));
    // Handled as for a search: the error is returned at once and any rebuild happens behind it.
    if (!links) {
      repair_if_damaged(ctx, workspace);
      return std::unexpected(format_index_error(links.error()));
    }
    return serialize_backlinks(*links);
  });
}

std::string workspace_index_status(const CommandContext& ctx) {
  auto status = ctx.manager->current_index_status();
  // With no current index the reply is the JSON literal null, not an error.
  return status ? serialize_index_status(*status) : std::string("null");
}

std::string workspace_index_close(const CommandContext& ctx) {
  ctx.manager->close_workspace_index();
  // Closing has no status to report, so the reply is null and no event is sent.
  return "null";
}

}  // namespace lirn::workspace_index
