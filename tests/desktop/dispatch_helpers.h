/*
 * Sends one command through the dispatcher with JSON text as its arguments and collects what comes
 * back. The invocation is built first, then run with a ReplyProbe that fills an Outcome;
 * ShellFixture supplies the app these calls need.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "common/json/value.h"
#include "desktop/dispatch/invoke_handler.h"
#include "desktop/managed_states.h"
#include "fake_app.h"

namespace lirn::test {

// What one call to the dispatcher came to.
struct Outcome {
  bool handled = false;
  std::optional<Answered> answer;  // none: nothing answered within 5 s
  std::size_t answers = 0;
};

inline framework::Invocation invocation(FakeApp& app, std::string command,
                                        std::string_view args_json, std::string label = "main") {
  framework::Invocation call;
  call.command = std::move(command);
  auto parsed = json::parse_value(args_json);
  EXPECT_TRUE(parsed.has_value()) << args_json;
  // Bad JSON is reported as a failure, but the call still gets a default value, so args is not
  // null.
  call.args = std::make_shared<const json::Value>(parsed ? std::move(*parsed) : json::Value());
  call.window_label = std::move(label);
  // A plain pointer: the app must outlive the call.
  call.app = &app;
  return call;
}

inline Outcome dispatch(const framework::Invocation& call) {
  ReplyProbe probe(call.command);
  Outcome outcome;
  outcome.handled = desktop::invoke_handler(call, probe.reply());
  // An unhandled call gets no answer, so waiting for one would cost the full timeout.
  if (outcome.handled) outcome.answer = probe.wait();
  outcome.answers = probe.count();
  return outcome;
}

inline Outcome dispatch(FakeApp& app, std::string command, std::string_view args_json = "{}",
                        std::string label = "main") {
  return dispatch(invocation(app, std::move(command), args_json, std::move(label)));
}

// An app with the nine states registered and a main window.
struct ShellFixture : ::testing::Test {
  ShellFixture() {
    desktop::register_managed_states(app.states());
    main = app.add_window("main");
  }
  FakeApp app;
  std::shared_ptr<FakeWindow> main;
};

}  // namespace lirn::test
