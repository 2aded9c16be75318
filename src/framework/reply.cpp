/*
 * Copies of a Reply share one State, and the various ways to answer all end in its answer method,
 * where an atomic flag lets the first through to the sink. When the last copy goes, the State's
 * destructor sends a failure if nothing was answered.
 */
#include <fmt/format.h>

#include <mutex>

#include "common/json/writer.h"
#include "framework/ipc.h"

namespace lirn::framework {

struct Reply::State {
  std::string command;
  ValueSink sink;
  std::atomic<bool> answered{false};

  bool answer(bool ok, std::string text, bool error_is_value = false) {
    // exchange returns the old value, so of two threads racing here just one sees false and goes
    // on.
    if (answered.exchange(true)) return false;
    // Moved to a local so that whatever the sink captured is released after the call, even while
    // copies of the Reply live on.
    ValueSink out = std::move(sink);
    sink = nullptr;
    if (out) out(ok, std::move(text), error_is_value);
    return true;
  }

  ~State() {
    if (!answered.load()) answer(false, fmt::format("command {} was not answered", command));
  }
};

Reply::Reply(std::string command, Sink sink) : state_(std::make_shared<State>()) {
  state_->command = std::move(command);
  // An empty sink stays unset, because wrapping it would give a callable that throws when used.
  if (sink) {
    state_->sink = [plain = std::move(sink)](bool ok, std::string text, bool) {
      plain(ok, std::move(text));
    };
  }
}

Reply::Reply(std::string command, ValueSink sink) : state_(std::make_shared<State>()) {
  state_->command = std::move(command);
  state_->sink = std::move(sink);
}

bool Reply::resolve(std::string compact_json) const {
  return state_->answer(true, std::move(compact_json));
}

bool Reply::reject(std::string message) const { return state_->answer(false, std::move(message)); }

bool Reply::reject_value(std::string compact_json) const {
  return state_->answer(false, std::move(compact_json), true);
}

bool Reply::reject_with_kind(std::string_view kind, std::string_view message) const {
  auto w = json::Writer::compact();
  w.begin_object();
  w.key("kind");
  w.string(kind);
  w.key("message");
  w.string(message);
  w.end_object();
  // The writer could not encode the strings, so the message goes out as plain text and the kind is
  // lost.
  if (!w.ok()) return reject(std::string(message));
  return reject_value(std::string(w.bytes()));
}

bool Reply::answered() const { return state_->answered.load(); }

std::string command_not_found_error(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

std::string command_not_allowed_error(std::string_view name) {
  return fmt::format("Command {} not allowed by ACL", name);
}

}  // namespace lirn::framework
