#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/dispatch/wire_args.h"
#include "framework/ipc.h"

namespace lirn::desktop {

// A failed command: the text for people and, where the page branches on
// it, a kind (the promise then rejects with {kind, message}).
struct CommandError {
  std::string message;
  std::string kind;  // empty: the promise rejects with the text alone

  // Most failures are only shown: their text.
  CommandError(std::string text) : message(std::move(text)) {}
  CommandError(const char* text) : message(text) {}
  CommandError(std::string_view k, std::string text) : message(std::move(text)), kind(k) {}
};

// What a command body answers: a compact JSON text, or the error.
using Answer = std::expected<std::string, CommandError>;

// One call as a command body sees it: its wire arguments and the context
// values the dispatcher supplies (application, calling window, states).
class CommandCall {
 public:
  explicit CommandCall(const framework::Invocation& invocation)
      : invocation_(invocation), args_(invocation) {}

  const std::string& command() const { return invocation_.command; }
  const WireArgs& args() const { return args_; }
  const std::string& window_label() const { return invocation_.window_label; }
  framework::AppHandle& app() const { return *invocation_.app; }

  // A managed state by type; `key` names the parameter in the missing-state text.
  template <class T>
  std::expected<T*, std::string> state(std::string_view key) const {
    T* found = invocation_.app->states().template try_get<T>();
    if (found == nullptr) return std::unexpected(framework::missing_state_error(key, command()));
    return found;
  }

  // The window whose web view made the call. Main thread only.
  std::expected<std::shared_ptr<framework::Window>, std::string> window() const;

 private:
  const framework::Invocation& invocation_;
  WireArgs args_;
};

}  // namespace lirn::desktop

// Ends the enclosing body with the error of `expr` when it failed; else binds
// its value to `name`.
#define LIRN_DESKTOP_TRY(name, expr)                                              \
  auto name##_result_ = (expr);                                                   \
  if (!name##_result_) return std::unexpected(std::move(name##_result_).error()); \
  [[maybe_unused]] auto name = std::move(*name##_result_)
