/*
 * Takes a command call, finds its entry in the command table and runs the body where the entry's
 * mode says. The result or exception becomes an Answer, and the Answer becomes the reply to the
 * page. Plugin calls and unknown names are declined with false and get no reply from here.
 */
#include "desktop/dispatch/invoke_handler.h"

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <string>

#include "common/exception_text.h"
#include "common/log.h"
#include "common/test_switch.h"
#include "desktop/dispatch/command_table.h"

namespace lirn::desktop {
namespace {

void answer(const framework::Reply& reply, Answer result) {
  if (result) {
    reply.resolve(std::move(*result));
  } else if (result.error().kind.empty()) {
    reply.reject(std::move(result.error().message));
  } else {
    reply.reject_with_kind(result.error().kind, result.error().message);
  }
}

// Runs a body, turning an exception into the error answer. Blocking jobs
// name their prefix; everything else says which command failed.
Answer run_body(const CommandEntry& entry, const framework::Invocation& call) {
  try {
    // The CommandCall is a temporary that refers to `call`, so a body must not keep references to
    // it for work that outlives the body.
    return entry.body(CommandCall(call));
  } catch (...) {
    // An exception that escaped would leave the page without its reply, and a queued job has no
    // caller here to catch it.
    auto reason = exception_text(std::current_exception());
    // An exception in workspace_index_open reads "index open task failed: ...", one in
    // move_to_trash "command move_to_trash failed: ...".
    if (!entry.task_prefix.empty()) {
      return std::unexpected(std::string(entry.task_prefix) + " task failed: " + reason);
    }
    return std::unexpected("command " + call.command + " failed: " + reason);
  }
}

}  // namespace

bool invoke_handler(const framework::Invocation& call, const framework::Reply& reply) {
  if (!call.plugin.empty()) return false;
  const CommandEntry* entry = find_command(call.command);
  if (entry == nullptr) return false;
  // Whole-program tests check that no command keeps the window's thread.
  static const bool timed = test_switch_on("LIRN_TEST_LOG_DISPATCH_TIMES");
  const auto began = std::chrono::steady_clock::now();
  dispatch_entry(*entry, call, reply);
  // For queued modes the time covers only the hand-over; for sync it includes the body and the
  // reply.
  if (timed) {
    const std::chrono::duration<double, std::milli> held = std::chrono::steady_clock::now() - began;
    log_line_prefixed("[lirn-test] ", fmt::format("dispatch of {} held its thread {:.3f} ms",
                                                  call.command, held.count()));
  }
  return true;
}

void dispatch_entry(const CommandEntry& entry, const framework::Invocation& call,
                    const framework::Reply& reply) {
  switch (entry.mode) {
    case RunMode::sync:
      answer(reply, run_body(entry, call));
      break;
    case RunMode::async:
      // Captures copies, because this function returns without waiting and the caller's references
      // may be gone when the job runs.
      call.app->runtime().spawn([entry, call, reply]() { answer(reply, run_body(entry, call)); });
      break;
    case RunMode::blocking:
      boost::asio::post(call.app->runtime().blocking_pool(),
                        [entry, call, reply]() { answer(reply, run_body(entry, call)); });
      break;
    case RunMode::serial:
      boost::asio::post(call.app->runtime().serial_blocking(),
                        [entry, call, reply]() { answer(reply, run_body(entry, call)); });
      break;
  }
}

}  // namespace lirn::desktop
