#pragma once
// The contract between the framework's IPC transport and the program's
// command handlers (the desktop shell's dispatcher and the plugins).

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"
#include "framework/main_thread.h"
#include "framework/runtime.h"
#include "framework/state_registry.h"
#include "framework/window.h"

namespace lirn::framework {

class AppHandle;
class AssetRoots;
struct Context;

// A native save panel, modal to the window labelled `parent_label`.
struct SavePanelRequest {
  std::string parent_label;
  std::string folder;  // where it starts
  std::string name;    // the suggested file name, used as given
  std::string filter_name;
  std::vector<std::string> extensions;  // the filter's extensions, without "."
};
// The chosen path, or none when the user cancelled. A panel that ends
// without an answer drops the callback uncalled.
using SavePanelDone = std::function<void(std::optional<std::string> path)>;

// The answer channel of one IPC call. Copyable; every copy refers to the same
// call. The call is answered by the first resolve()/reject() from any copy,
// on any thread; later attempts are ignored and return false. The framework
// sends the answer to the page on the main thread. A handled call whose last
// copy is dropped unanswered is rejected with "command {name} was not
// answered", so the page's promise never hangs.
class Reply {
 public:
  // ok = true: `text` is the compact JSON result. ok = false: `text` is the
  // plain error message. Called at most once, on the thread that answered.
  using Sink = std::function<void(bool ok, std::string text)>;
  // The same, told whether a failure's `text` is a compact JSON value (sent
  // by reject_value) rather than plain text. A plain Sink gets that JSON
  // text as it is.
  using ValueSink = std::function<void(bool ok, std::string text, bool error_is_value)>;

  Reply(std::string command, Sink sink);
  Reply(std::string command, ValueSink sink);

  // Success with a compact JSON text (for example "null", "[]", "{\"a\":1}").
  bool resolve(std::string compact_json) const;
  bool resolve_null() const { return resolve("null"); }
  // Failure with the plain error text the page's promise rejects with.
  bool reject(std::string message) const;
  // Failure with a compact JSON value the promise rejects with, for errors
  // the page branches on (for example {"kind":"not-found","message":"..."}).
  bool reject_value(std::string compact_json) const;
  // Failure with {"kind": kind, "message": message}; a message that is not
  // UTF-8 text goes plain.
  bool reject_with_kind(std::string_view kind, std::string_view message) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// One call from a page.
struct Invocation {
  // Own commands: the name exactly as sent. Plugin commands
  // ("plugin:NAME|cmd"): only "cmd", with `plugin` holding NAME.
  std::string command;
  std::string plugin;  // empty for the program's own commands

  // The payload: a JSON value (normally an object). With a bytes payload it
  // holds the call's headers object instead ({} when it sent none), for
  // example the target path of a binary write.
  std::shared_ptr<const json::Value> args;
  // Set only when the call used a raw-bytes payload.
  std::shared_ptr<const std::vector<std::byte>> bytes;
  bool is_bytes() const { return bytes != nullptr; }

  // Label of the window whose web view made the call.
  std::string window_label;

  // The application; lives for the whole process.
  AppHandle* app = nullptr;
};

// A command handler: answers through `reply` (now or later, from any thread)
// and returns true when the command is its own, or returns false without
// answering, and the framework answers "Command {name} not found".
using CommandHandler = std::function<bool(const Invocation& call, const Reply& reply)>;

// The application handle that handlers and states reach. The framework's App
// implements it; tests implement it with a fake.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  virtual StateRegistry& states() = 0;
  virtual Runtime& runtime() = 0;

  // Any thread.
  virtual void run_on_main(std::function<void()> fn) = 0;
  // Events to every window, or to the windows with `label`; any thread.
  // `payload_json` is a compact JSON text.
  virtual void emit(std::string event, std::string payload_json) = 0;
  virtual void emit_to(std::string label, std::string event, std::string payload_json) = 0;
  // Asks the app to exit with `code`; raises ExitRequested (preventable).
  virtual void request_exit(int code) = 0;
  // Leaves at once with `code`, after the Exit run event; no prevent.
  virtual void exit(int code) = 0;

  // The application context (configuration, permissions); none in fakes
  // that do not provide one.
  virtual const Context* context() const { return nullptr; }

  // The folders the asset scheme serves files from; none in fakes that do
  // not provide them. Any thread.
  virtual AssetRoots* asset_roots() { return nullptr; }

  // Main thread only.
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  virtual std::vector<std::shared_ptr<Window>> windows() = 0;
  virtual std::shared_ptr<Window> create_window(const WindowOptions& options) = 0;
  // Shows the panel and returns at once; `done` runs later on the main
  // thread. Without a panel to show, `done` is dropped uncalled.
  virtual void show_save_panel(const SavePanelRequest& request, SavePanelDone done) {
    (void)request;
    (void)done;
  }
};

// Error texts the transport answers with.
std::string command_not_found_error(std::string_view name);
std::string command_not_allowed_error(std::string_view name);

}  // namespace lirn::framework
