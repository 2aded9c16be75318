#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/dispatch/wire_args.h"
#include "framework/ipc.h"

namespace lirn::desktop {

// What a command body answers: a compact JSON text, or the error text.
using Answer = std::expected<std::string, std::string>;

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
