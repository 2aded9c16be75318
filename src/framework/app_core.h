/*
 * Ties GtkApplication and WebKitGTK to the AppHandle and Window interfaces. AppBuilder::run gives
 * the collected Parts to an AppCore, whose run() enters the GTK loop; the command-line signal then
 * leads to start(), which makes the web context, then the configured windows, then calls setup and
 * raises the ready event. Invocations go through dispatch() to the invoke handler or a plugin.
 * Closing the last window and request_exit() meet in raise_exit_requested(), which a handler can
 * refuse; exit() goes straight to finish_exit(), which quits the loop.
 */
#pragma once
// Private to the framework: the GTK/WebKit side of the application.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/asset_roots.h"

namespace lirn::framework {

class AppCore;

struct AppBuilder::Parts {
  bool single_instance = false;
  SecondInstanceHandler second_instance;
  // AppCore's constructor rewrites this list: built-in plugins first, then the program's, minus
  // those whose name is taken. plugin() hands out pointers into it, so adding entries later could
  // leave them dangling.
  std::vector<Plugin> plugins;
  CommandHandler invoke;
  WindowEventHandler window_event;
  NavigationHook navigation;
  PageLoadHook page_load;
  SetupHook setup;
};

// A window with its web view. Owned by AppCore's registry while the GTK
// window lives; handles given out keep the object (not the window) alive.
class WebWindow final : public Window, public std::enable_shared_from_this<WebWindow> {
 public:
  WebWindow(AppCore& core, const WindowOptions& options);
  ~WebWindow() override;

  // create_window() enters the window in the registry before calling this, so a callback during
  // the build already finds it by label.
  void build();  // creates the GTK window and web view, starts loading

  std::string label() const override { return label_; }
  bool alive() const override { return window_ != nullptr; }
  void show() override;
  void hide() override;
  void set_focus() override;
  void minimize() override;
  void unminimize() override;
  void toggle_maximize() override;
  void close() override;
  void destroy() override;
  void set_title(std::string title) override;
  void set_fullscreen(bool fullscreen) override;
  void start_dragging() override;
  bool is_visible() const override;
  bool is_focused() const override;
  bool is_maximized() const override;
  bool is_minimized() const override;
  bool is_fullscreen() const override;
  double scale_factor() const override;
  LogicalSize inner_size() const override;
  LogicalPosition outer_position() const override;
  std::string title() const override;
  void navigate(std::string url) override;
  std::string url() const override;
  std::expected<void, std::string> set_theme(std::optional<Theme> theme) override;
  std::optional<Theme> theme() const override { return theme_; }
  void emit(std::string_view event, std::string_view payload_json) override;
  void evaluate_script(std::string script) override;
  void print_to_pdf(std::string path, Paper paper, PrintDone done) override;

  WebKitWebView* web_view() const { return web_view_; }
  bool has_own_origin() const;

 private:
  static gboolean on_close_request(GtkWindow*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_active_changed(GObject*, GParamSpec*, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void on_pressed(GtkGestureClick*, int, double, double, gpointer self);

  void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
  static std::optional<std::string> peek_command(std::string_view text);
  const Plugin* receiving_plugin(std::string_view name) const;
  bool admits(const std::string& name, const Reply& reply) const;
  static void take_call(AppCore& core, json::Value message, const std::string& name,
                        const std::string& label, const Reply& reply);

  AppCore& core_;
  WindowOptions options_;
  std::string label_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::optional<Theme> theme_;
  bool minimized_ = false;
  // The last pointer press on the web view, for start_dragging.
  struct Press {
    bool valid = false;
    int button = 1;
    double x = 0, y = 0;
    guint32 time = 0;
    GdkDevice* device = nullptr;
  } press_;
};

// AppBuilder::run allocates it and never deletes it, so signal handlers and posted closures can
// hold a bare pointer. emit, emit_to, request_exit and exit post to the main thread; window(),
// windows() and create_window() touch the registry directly, without a lock, and belong there.
class AppCore final : public AppHandle {
 public:
  AppCore(std::shared_ptr<const Context> context, std::shared_ptr<AppBuilder::Parts> parts,
          bool automation);

  // AppHandle
  StateRegistry& states() override;
  Runtime& runtime() override;
  void run_on_main(std::function<void()> fn) override;
  // Windows are looked up when the posted closure runs, so one opened in between gets the event
  // and one destroyed in between does not.
  void emit(std::string event, std::string payload_json) override;
  void emit_to(std::string label, std::string event, std::string payload_json) override;
  void request_exit(int code) override;
  void exit(int code) override;
  std::shared_ptr<Window> window(std::string_view label) override;
  std::vector<std::shared_ptr<Window>> windows() override;
  // Null for an empty label or one already in use.
  std::shared_ptr<Window> create_window(const WindowOptions& options) override;
  void show_save_panel(const SavePanelRequest& request, SavePanelDone done) override;
  const Context* context() const override { return context_.get(); }
  AssetRoots* asset_roots() override { return &asset_roots_; }
  // Replaces the process with a fresh start of the program once the exit
  // path has run.
  void restart();

  int run(int argc, char** argv, RunEventHandler on_run_event);

  // For windows.
  const Context& config() const { return *context_; }
  AppBuilder::Parts& parts() { return *parts_; }
  // Null until start() has run init_web(), so windows must be made after that.
  WebKitWebContext* web_context() const { return web_context_; }
  WebKitNetworkSession* network_session() const { return network_session_; }
  bool automation() const { return automation_; }
  GtkApplication* gtk_app() const { return gtk_app_; }
  // Erases the window before raising destroyed, so a handler no longer finds the label; a second
  // call for it does nothing.
  void window_destroyed(const std::string& label);
  // If the handler returns false or the plugin is unknown, the reply is rejected with the full
  // name, such as plugin:a|b for command b of plugin a. An exception becomes a rejection too.
  void dispatch(const Invocation& call, const Reply& reply);
  void raise_window_event(WindowEvent& event);
  const Plugin* plugin(std::string_view name) const;

 private:
  static int on_command_line(GApplication*, GApplicationCommandLine* cmdline, gpointer self);
  // start() takes a hold on the application, so GTK does not end the loop when no window is left;
  // this handler turns that moment into an exit request without a code.
  static void on_window_removed(GtkApplication*, GtkWindow*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer self);

  void start();
  void init_web();
  void raise_exit_requested(std::optional<int> code);
  void finish_exit(int code);

  std::shared_ptr<const Context> context_;
  AssetRoots asset_roots_;
  std::shared_ptr<AppBuilder::Parts> parts_;
  bool automation_ = false;
  GtkApplication* gtk_app_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  WebKitNetworkSession* network_session_ = nullptr;
  std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows_;
  RunEventHandler on_run_event_;
  // Still false after the loop when the launch was handed to a running instance; run() then
  // returns GTK's status instead of exit_code_.
  bool started_ = false;
  // Set before the exit event goes out, so a further exit call cannot raise it twice.
  bool exiting_ = false;
  bool restart_ = false;
  // Owned copies: a restart passes pointers into these strings to execv.
  std::vector<std::string> argv_;
  int exit_code_ = 0;
};

// The framework's own plugins: window, event, app, path.
std::vector<Plugin> builtin_plugins(const Context& context);

// Registers the app and asset schemes on `web_context`; `core` outlives it.
void register_schemes(WebKitWebContext* web_context, AppCore& core);

}  // namespace lirn::framework
