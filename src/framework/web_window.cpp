/*
 * Puts one WebKit view inside a GTK window and carries traffic between its page and the
 * application core. Outward, events become scripts run in the page. Inward, a message string from
 * the page is checked on the main thread, turned into an Invocation by take_call and dispatched by
 * the core, and its reply comes back as a JSON envelope. build() must run before the window can do
 * anything. GTK and WebKit signals reach static handlers that carry the object as user data.
 * on_destroy clears the shared widget pointers, and the null checks in the other methods rely on
 * that to make a closed window inert.
 */
#include <fmt/format.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "common/json/value.h"
#include "common/json/writer.h"
#include "common/log.h"
#include "common/startup_trace.h"
#include "framework/app_core.h"
#include "framework/file_drop.h"
#include "framework/page_script.h"
#include "framework/scheme_responses.h"

namespace lirn::framework {
namespace {

// Text containing "://" passes through unchanged. Anything else becomes a path on the app origin
// with exactly one slash added when it is missing: "index.html" and "/index.html" both give the
// origin plus "/index.html", and an empty string gives the origin plus "/".
std::string absolute_url(std::string_view url) {
  if (url.find("://") != std::string_view::npos) return std::string(url);
  std::string path(url);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return std::string(kAppOrigin) + path;
}

// Wraps a command's outcome as the JSON the page receives. A success text is inserted raw, so it
// must already be JSON; an error is quoted as a string unless error_is_value says it is JSON too.
// For example, (true, "", false) gives {"ok":true,"value":null} and (false, "no", false) gives
// {"ok":false,"error":"no"}.
std::string envelope(bool ok, const std::string& text, bool error_is_value) {
  auto w = json::Writer::compact();
  w.reserve(text.size() + 32);
  w.begin_object();
  w.key("ok");
  w.boolean(ok);
  if (ok) {
    w.key("value");
    w.raw_value(text.empty() ? std::string_view("null") : std::string_view(text));
  } else {
    w.key("error");
    if (error_is_value)
      w.raw_value(text);
    else
      w.string(text);
  }
  w.end_object();
  return std::string(w.bytes());
}

}  // namespace

// Creates no GTK object; build() does that. The object must be owned by a shared_ptr before its
// window can be destroyed, because on_destroy calls shared_from_this().
WebWindow::WebWindow(AppCore& core, const WindowOptions& options)
    : core_(core), options_(options), label_(options.label) {}

WebWindow::~WebWindow() = default;

void WebWindow::build() {
  window_ = GTK_WINDOW(gtk_application_window_new(core_.gtk_app()));
  gtk_window_set_title(window_, options_.title.c_str());
  gtk_window_set_default_size(window_, options_.width, options_.height);
  gtk_window_set_resizable(window_, options_.resizable);
  if (!options_.decorations) {
    // Client-side decorations with an empty title bar: no system caption,
    // but the shadow and the resize edges stay.
    GtkWidget* empty = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    // The hidden box still counts as a custom title bar, which is what makes GTK draw the frame
    // itself instead of asking for a system one.
    gtk_widget_set_visible(empty, FALSE);
    gtk_window_set_titlebar(window_, empty);
  }

  // This call returns a full reference, which is kept in content_ and released in on_destroy.
  content_ = webkit_user_content_manager_new();
  std::string script = page_init_script(label_);
  auto add_script = [this](const std::string& source) {
    // Scripts go into the top frame and run at document start, before the page's own scripts. The
    // two null lists put no URL restriction on them.
    WebKitUserScript* s =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, s);
    webkit_user_script_unref(s);
  };
  // The page script is added ahead of the plugins' scripts, which follow in the order the plugins
  // are listed.
  add_script(script);
  for (const auto& p : core_.parts().plugins) {
    for (const auto& s : p.init_scripts) add_script(s);
  }
  std::string handler(kIpcHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, handler.c_str(),
                                                                         nullptr);
  // The handler name is the signal's detail, so it must be the same string that was registered
  // just above; otherwise page messages would not reach on_script_message.
  g_signal_connect(content_, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(on_script_message), this);

  WebKitSettings* settings = webkit_settings_new();
  const char* devtools = std::getenv("LIRN_DEVTOOLS");
  // Both environment switches look at the first character alone: unset, empty or "0" leaves the
  // feature off, and "1" turns it on.
  webkit_settings_set_enable_developer_extras(settings, devtools && devtools[0] == '1');
  const char* console = std::getenv("LIRN_WEBVIEW_CONSOLE");
  webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                              console && console[0] == '1');

  // Under automation every view is the driver's, so tests reach print
  // windows as well as the main one.
  bool automated = core_.automation();
  // The context, network session, content manager and automation flag can be set only while the
  // view is being constructed, hence g_object_new with properties rather than setters afterwards.
  web_view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", core_.web_context(), "network-session",
                   core_.network_session(), "user-content-manager", content_, "settings", settings,
                   "is-controlled-by-automation", automated ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  // Our own references on the view and its content manager outlive the
  // window's disposal, so on_destroy can still disconnect from them.
  gtk_widget_set_focusable(GTK_WIDGET(web_view_), options_.focusable);
  // The minimum is requested on the web view, and the window cannot shrink below what its child
  // asks for. A zero in one direction adds no minimum there.
  if (options_.min_width > 0 || options_.min_height > 0) {
    gtk_widget_set_size_request(GTK_WIDGET(web_view_), options_.min_width, options_.min_height);
  }
  gtk_window_set_child(window_, GTK_WIDGET(web_view_));
  // The window took over the view's initial floating reference when it became the child; this one
  // is ours and is dropped in on_destroy.
  g_object_ref(web_view_);
  // Both callbacks hold a plain pointer to this object. After destruction emit() does nothing and
  // scale_factor() answers 1.0, so they need no check of their own for a closed window.
  install_file_drop(GTK_WIDGET(window_), GTK_WIDGET(web_view_),
                    {[this](std::string_view payload) { emit(kDragDropEvent, payload); },
                     [this] { return scale_factor(); }});

  GtkGesture* click = gtk_gesture_click_new();
  // Button 0 means any button. Together with the capture phase set below, this lets on_pressed see
  // each press before the web view handles it.
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
  g_signal_connect(click, "pressed", G_CALLBACK(on_pressed), this);
  gtk_widget_add_controller(GTK_WIDGET(web_view_), GTK_EVENT_CONTROLLER(click));

  g_signal_connect(window_, "close-request", G_CALLBACK(on_close_request), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active_changed), this);
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(web_view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(web_view_, "close", G_CALLBACK(on_view_close), this);

  // Loading starts after the signals are connected, so the first navigation already passes through
  // on_decide_policy and on_load_changed. It happens even when the window stays hidden, which lets
  // a page load and print without being shown.
  webkit_web_view_load_uri(web_view_, absolute_url(options_.url).c_str());
  if (options_.visible) show();
}

// Tells whether the view currently shows one of the app's pages; admits() relies on it. The slash
// added to the origin matters: without it, a longer host name that merely begins with the same
// text would match too. No view or no URI yet counts as false.
bool WebWindow::has_own_origin() const {
  if (!web_view_) return false;
  const char* uri = webkit_web_view_get_uri(web_view_);
  if (!uri) return false;
  std::string_view u(uri);
  return u.starts_with(std::string(kAppOrigin) + "/");
}

void WebWindow::show() {
  if (!window_) return;
  // Presenting raises the window and asks for focus, while setting it visible just maps it. The
  // focus option picks between them.
  if (options_.focus) {
    gtk_window_present(window_);
  } else {
    gtk_widget_set_visible(GTK_WIDGET(window_), TRUE);
  }
}

void WebWindow::hide() {
  if (window_) gtk_widget_set_visible(GTK_WIDGET(window_), FALSE);
}

void WebWindow::set_focus() {
  // Presenting maps the window: one not shown yet (still behind the reveal
  // gate) takes the focus when it is shown.
  if (window_ && gtk_widget_get_visible(GTK_WIDGET(window_))) gtk_window_present(window_);
}

void WebWindow::minimize() {
  if (!window_) return;
  gtk_window_minimize(window_);
  // The flag is a fallback for is_minimized(), which has no surface state to read until the window
  // is realized.
  minimized_ = true;
}

void WebWindow::unminimize() {
  if (!window_) return;
  gtk_window_unminimize(window_);
  minimized_ = false;
}

void WebWindow::toggle_maximize() {
  if (!window_) return;
  if (gtk_window_is_maximized(window_))
    gtk_window_unmaximize(window_);
  else
    gtk_window_maximize(window_);
}

void WebWindow::close() {
  // Not gtk_window_close(): it ignores windows that were never shown.
  if (!window_) return;
  // Runs the same handler as a close from the window manager, so listeners can refuse it. The
  // window is tested again because a listener may have destroyed it during the event, leaving
  // window_ null.
  if (on_close_request(window_, this) == FALSE && window_) gtk_window_destroy(window_);
}

void WebWindow::destroy() {
  // Skips on_close_request, so nobody can refuse. GTK's "destroy" signal then brings control to
  // on_destroy for the clean-up.
  if (window_) gtk_window_destroy(window_);
}

void WebWindow::set_title(std::string title) {
  if (window_) gtk_window_set_title(window_, title.c_str());
}

void WebWindow::set_fullscreen(bool fullscreen) {
  if (!window_) return;
  if (fullscreen)
    gtk_window_fullscreen(window_);
  else
    gtk_window_unfullscreen(window_);
}

// Hands a window move to the display server, which needs the button, device and time of a real
// press. These come from the last press kept by on_pressed, since the page's request arrives after
// that event; without a recorded press nothing happens.
void WebWindow::start_dragging() {
  if (!window_ || !press_.valid) return;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
  if (!surface || !GDK_IS_TOPLEVEL(surface)) return;
  double x = press_.x, y = press_.y;
  double sx = 0, sy = 0;
  // The press was recorded in web view coordinates, but the move wants surface coordinates. First
  // the view's offset in the window is added, then the window's offset in its surface, such as a
  // shadow margin. With x = 10, a view offset of 0 and a surface offset of 14, the result is 24.
  gtk_widget_translate_coordinates(GTK_WIDGET(web_view_), GTK_WIDGET(window_), x, y, &x, &y);
  gtk_native_get_surface_transform(GTK_NATIVE(window_), &sx, &sy);
  gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), press_.device, press_.button, x + sx, y + sy,
                          press_.time);
}

bool WebWindow::is_visible() const {
  return window_ && gtk_widget_get_visible(GTK_WIDGET(window_));
}
bool WebWindow::is_focused() const { return window_ && gtk_window_is_active(window_); }
bool WebWindow::is_maximized() const { return window_ && gtk_window_is_maximized(window_); }

bool WebWindow::is_minimized() const {
  if (!window_) return false;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
  // The surface state also reflects a change made by the user or the window manager, so it wins
  // over the flag kept by minimize() and unminimize().
  if (surface && GDK_IS_TOPLEVEL(surface)) {
    return (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
  }
  return minimized_;
}

bool WebWindow::is_fullscreen() const { return window_ && gtk_window_is_fullscreen(window_); }

double WebWindow::scale_factor() const {
  // GTK reports a whole number here, so a fractional display scale does not show up in the result.
  return window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1.0;
}

LogicalSize WebWindow::inner_size() const {
  if (!window_) return {};
  int w = gtk_widget_get_width(GTK_WIDGET(web_view_));
  int h = gtk_widget_get_height(GTK_WIDGET(web_view_));
  // Before the first layout the view measures 0 by 0. The default size stands in for it then, for
  // example 800 by 600 with unchanged options.
  if (w <= 0 || h <= 0) gtk_window_get_default_size(window_, &w, &h);
  return {w, h};
}

LogicalPosition WebWindow::outer_position() const { return {0, 0}; }

std::string WebWindow::title() const {
  const char* t = window_ ? gtk_window_get_title(window_) : nullptr;
  return t ? t : "";
}

void WebWindow::navigate(std::string url) {
  // Takes the same path as the initial load, so a relative URL is resolved on the app origin and
  // the navigation hook can still refuse it.
  if (web_view_) webkit_web_view_load_uri(web_view_, absolute_url(url).c_str());
}

std::string WebWindow::url() const {
  const char* u = web_view_ ? webkit_web_view_get_uri(web_view_) : nullptr;
  return u ? u : "";
}

std::expected<void, std::string> WebWindow::set_theme(std::optional<Theme> theme) {
  // The theme is recorded for an open window only; on a closed one the stored value stays as it
  // was and the caller gets an error.
  if (!window_) return std::unexpected(std::string("window is closed"));
  theme_ = theme;
  return {};
}

void WebWindow::emit(std::string_view event, std::string_view payload_json) {
  evaluate_script(event_dispatch_script(event, payload_json));
}

void WebWindow::evaluate_script(std::string script) {
  if (!web_view_) return;
  // The length is passed explicitly, so the script need not end at the first zero byte. With no
  // callback given, its result and any exception are dropped.
  webkit_web_view_evaluate_javascript(web_view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Prints through GTK's file printer without a dialog. Early failures call done before this method
// returns; once the operation has started, done runs later from the "finished" handler.
void WebWindow::print_to_pdf(std::string path, Paper paper, PrintDone done) {
  if (!web_view_) {
    done(std::unexpected(std::string("window is closed")));
    return;
  }
  GError* error = nullptr;
  // The output setting takes a file URI, not a path. The conversion fails for a relative path, and
  // that is reported through done.
  char* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) {
    done(std::unexpected(
        fmt::format("invalid output path {}: {}", path, error ? error->message : "")));
    g_clear_error(&error);
    return;
  }
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  gtk_print_settings_set_scale(settings, 100.0);
  // The page exactly as the print page laid it out: a custom size in inches
  // (A4 is 8.267777777777777 x 11.692916666666667) and no margins.
  const bool letter = paper == Paper::letter;
  // In points, at 72 to the inch, these sizes are 595.28 by 841.89 for A4 and 612 by 792 for
  // letter.
  const double width_in = letter ? 8.5 : 8.267777777777777;
  const double height_in = letter ? 11.0 : 11.692916666666667;
  GtkPageSetup* setup = gtk_page_setup_new();
  GtkPaperSize* size =
      gtk_paper_size_new_custom(letter ? "lirn-letter" : "lirn-a4", letter ? "Letter" : "A4",
                                width_in, height_in, GTK_UNIT_INCH);
  gtk_page_setup_set_paper_size(setup, size);
  gtk_print_settings_set_paper_size(settings, size);
  // The page setup and the print settings keep their own copies of the size, so it can be freed
  // here.
  gtk_paper_size_free(size);
  for (auto set : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin,
                   gtk_page_setup_set_left_margin, gtk_page_setup_set_right_margin}) {
    set(setup, 0, GTK_UNIT_INCH);
  }
  // This changes the view's own settings and is not undone after the print.
  webkit_settings_set_print_backgrounds(webkit_web_view_get_settings(web_view_), TRUE);

  struct Job {
    PrintDone done;
    std::string error;
  };
  // Lives on the heap because printing outlasts this call. Both handlers share it and "finished"
  // deletes it. It holds nothing of the window, so the result can be delivered after the window
  // has closed.
  auto* job = new Job{std::move(done), {}};
  WebKitPrintOperation* op = webkit_print_operation_new(web_view_);
  webkit_print_operation_set_print_settings(op, settings);
  webkit_print_operation_set_page_setup(op, setup);
  g_object_unref(settings);
  g_object_unref(setup);
  g_signal_connect(op, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* e, gpointer data) {
                     // An empty error means success to the "finished" handler, so a failure that
                     // comes without details still needs a text here.
                     static_cast<Job*>(data)->error =
                         e && e->message ? e->message : "printing failed";
                   }),
                   job);
  // WebKit emits "finished" after "failed" as well, which makes this the one place where done is
  // called and where the job and the operation are released.
  g_signal_connect(op, "finished", G_CALLBACK(+[](WebKitPrintOperation* o, gpointer data) {
                     auto* j = static_cast<Job*>(data);
                     if (j->error.empty())
                       j->done({});
                     else
                       j->done(std::unexpected(j->error));
                     delete j;
                     g_object_unref(o);
                   }),
                   job);
  webkit_print_operation_print(op);
}

// ---- signals --------------------------------------------------------------

gboolean WebWindow::on_close_request(GtkWindow*, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  bool prevented = false;
  // The callback writes to a local variable, so a listener must call prevent_close while the event
  // is being raised, not later.
  WindowEvent e{WindowEvent::Kind::close_requested, w->label_,
                [&prevented]() { prevented = true; }};
  w->core_.raise_window_event(e);
  e.prevent_close = [] {};
  // TRUE stops the close; FALSE lets GTK destroy the window, or lets close() do it.
  return prevented ? TRUE : FALSE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  // Keeps the object alive to the end of this function, since window_destroyed may drop the last
  // other owner.
  auto keep = w->shared_from_this();
  // Handlers are removed while the pointers are still valid, so no late signal from these objects
  // reaches this one.
  g_signal_handlers_disconnect_by_data(w->window_, w);
  if (w->web_view_) {
    g_signal_handlers_disconnect_by_data(w->web_view_, w);
    g_object_unref(w->web_view_);
  }
  if (w->content_) {
    g_signal_handlers_disconnect_by_data(w->content_, w);
    g_object_unref(w->content_);
  }
  // The pointers are cleared before the core is told, so code that runs in response already finds
  // the window closed.
  w->window_ = nullptr;
  w->web_view_ = nullptr;
  w->content_ = nullptr;
  w->core_.window_destroyed(w->label_);
}

void WebWindow::on_active_changed(GObject*, GParamSpec*, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  // One property notification covers both directions, so the current state decides which event is
  // raised.
  WindowEvent e{
      w->is_focused() ? WindowEvent::Kind::focused : WindowEvent::Kind::unfocused, w->label_, {}};
  w->core_.raise_window_event(e);
}

void WebWindow::on_pressed(GtkGestureClick* gesture, int, double x, double y, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  GtkGestureSingle* single = GTK_GESTURE_SINGLE(gesture);
  // Overwrites the previous press. The coordinates are relative to the web view, because the
  // gesture is attached to it; start_dragging() converts them.
  w->press_.valid = true;
  w->press_.button = static_cast<int>(gtk_gesture_single_get_current_button(single));
  w->press_.x = x;
  w->press_.y = y;
  w->press_.time = gtk_event_controller_get_current_event_time(GTK_EVENT_CONTROLLER(gesture));
  w->press_.device = gtk_event_controller_get_current_event_device(GTK_EVENT_CONTROLLER(gesture));
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Requests for a new window, such as a link with target="_blank", are dropped. TRUE tells
    // WebKit that the decision has been made here.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Other decisions, such as those about responses, are left to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  auto& hook = w->core_.parts().navigation;
  // The hook is a veto: false blocks the navigation. Without a hook or a URI the default applies.
  if (uri && hook && !hook(w->core_, w->label_, uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

namespace {

// Test-only: runs LIRN_TEST_PROBE_SCRIPT (an async function body) once in
// the first configured window after its page loaded, prints the JSON of its
// result as "[lirn-test] probe: ..." on standard output and, with
// LIRN_TEST_PROBE_EXIT=1, asks the app to exit. Only honoured when tests
// allowed it (LIRN_ALLOW_AUTOMATION=1). It lets tests check what an
// automation-controlled view cannot show, such as storage that persists.
void run_test_probe(AppCore& core, WebKitWebView* view) {
  static bool done = false;
  const char* allow = std::getenv("LIRN_ALLOW_AUTOMATION");
  const char* script = std::getenv("LIRN_TEST_PROBE_SCRIPT");
  if (done || !script || !allow || std::string_view(allow) != "1") return;
  // Set before the script starts, so a reload or a second finished load does not run it again in
  // this process.
  done = true;
  webkit_web_view_call_async_javascript_function(
      view, script, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        // A result with no JSON form, such as undefined, gives a null pointer here and is printed
        // as "null". An error replaces the line with an object holding its message.
        char* json = value ? jsc_value_to_json(value, 0) : nullptr;
        std::string line = json ? json : "null";
        if (error) {
          auto w = json::Writer::compact();
          w.begin_object();
          w.key("error");
          w.string(error->message);
          w.end_object();
          line = std::string(w.bytes());
        }
        std::printf("[lirn-test] probe: %s\n", line.c_str());
        // Standard output is buffered when piped, so the line is pushed out before the exit that
        // may be requested below.
        std::fflush(stdout);
        g_free(json);
        if (value) g_object_unref(value);
        g_clear_error(&error);
        const char* exit = std::getenv("LIRN_TEST_PROBE_EXIT");
        if (exit && std::string_view(exit) == "1") static_cast<AppCore*>(data)->request_exit(0);
      },
      &core);
}

}  // namespace

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  if (event == WEBKIT_LOAD_FINISHED && !w->core_.config().windows.empty() &&
      w->core_.config().windows.front().label == w->label_) {
    run_test_probe(w->core_, view);
  }
  // The page_load hook runs when a load starts, before the page's content is there, and again for
  // each later load, including reloads.
  if (event != WEBKIT_LOAD_STARTED) return;
  auto& hook = w->core_.parts().page_load;
  const char* uri = webkit_web_view_get_uri(view);
  if (hook) hook(w->core_, w->label_, uri ? uri : "");
}

void WebWindow::on_view_close(WebKitWebView*, gpointer self) {
  // window.close() from the page, or the automation driver closing it.
  static_cast<WebWindow*>(self)->close();
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // pages open no windows of their own
}

gboolean WebWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<WebWindow*>(self)->handle_message(value, reply);
  // TRUE promises WebKit an answer, which may come after this handler returns; handle_message
  // holds a reference to the reply for that.
  return TRUE;
}

void WebWindow::handle_message(JSCValue* value, WebKitScriptMessageReply* raw_reply) {
  // The reply object and the script context are kept until the answer is
  // sent, on the main thread, exactly once.
  webkit_script_message_reply_ref(raw_reply);
  // The send closure stands for one reference to the reply and one to the context. Copying the
  // closure adds none and calling it releases both, so each message must be answered once: a
  // second call would release them again, and no call would leak them.
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  auto send = [raw_reply, js](bool ok, std::string text, bool error_is_value) {
    // The envelope is built where the answer was made, so that the window's
    // thread only hands a large one (a workspace's tree) to the engine.
    framework::run_on_main([raw_reply, js, body = envelope(ok, text, error_is_value)]() {
      JSCValue* answer = jsc_value_new_string(js, body.c_str());
      webkit_script_message_reply_return_value(raw_reply, answer);
      g_object_unref(answer);
      webkit_script_message_reply_unref(raw_reply);
      g_object_unref(js);
    });
  };

  // Copied out of the engine here (a JS value lives on this thread only);
  // parsed here, or where the command's plugin takes its calls in.
  std::shared_ptr<char> message_text(
      jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr, &g_free);
  // Only a view into message_text, so it is valid for as long as that buffer is held.
  std::string_view text = message_text ? std::string_view(message_text.get()) : std::string_view();

  // The page's first calls show in the start-up trace; later ones would drown it.
  static std::atomic<int> traced_calls{0};
  auto trace = [](const std::string& name) {
    // fetch_add returns the count before the increment, so values 0 to 39 pass and the first 40
    // admitted calls are traced, across all windows.
    if (traced_calls.fetch_add(1, std::memory_order_relaxed) < 40)
      trace_startup(fmt::format("page call {}", name));
  };

  // Peeking finds the receiving plugin without parsing the whole message on the main thread, which
  // matters for large payloads. When no such plugin is found, the message is parsed below instead.
  if (auto peeked = peek_command(text)) {
    if (const Plugin* plugin = receiving_plugin(*peeked)) {
      Reply reply(*peeked, send);
      // When admits() returns false it has already rejected the reply, so returning without an
      // answer is right here and below.
      if (!admits(*peeked, reply)) return;
      trace(*peeked);
      // The closure may run later and on another thread, so it carries the text buffer, the core
      // and a copy of the label, but not this window.
      plugin->receive(
          [core = &core_, message_text, name = std::move(*peeked), reply, label = label_]() {
            auto message = json::parse_value(std::string_view(message_text.get()));
            const json::Value* cmd = message ? message->find("cmd") : nullptr;
            // The checks were made on the peeked name, so the parsed one must be the same. They
            // can differ when a message repeats the key, as in
            // {"cmd":"plugin:a|x","cmd":"plugin:b|y"}, and the call would then run under a name
            // that was not checked.
            if (!cmd || !cmd->if_string() || *cmd->if_string() != name) {
              reply.reject("invalid IPC message");
              return;
            }
            take_call(*core, std::move(*message), name, label, reply);
          });
      return;
    }
  }

  auto message = json::parse_value(text);
  const json::Value* cmd = message ? message->find("cmd") : nullptr;
  if (!cmd || !cmd->if_string()) {
    Reply("", send).reject("invalid IPC message");
    return;
  }
  // Copied because cmd points into message, which is moved away below.
  const std::string name = *cmd->if_string();
  // Frees the raw text before the call is handled, so a large message is not held twice. The view
  // named text must not be used after this.
  message_text.reset();
  Reply reply(name, send);
  if (!admits(name, reply)) return;
  trace(name);
  take_call(core_, std::move(*message), name, label_, reply);
}

// The command name from the head of the page's message, which the page
// script writes as {"cmd":"...",...}; nothing when it is not plainly there.
std::optional<std::string> WebWindow::peek_command(std::string_view text) {
  // For {"cmd":"plugin:store|get","payload":{}} the head is 8 characters long and the name runs
  // from there to the next quote, giving plugin:store|get.
  constexpr std::string_view kHead = R"({"cmd":")";
  if (!text.starts_with(kHead)) return std::nullopt;
  auto end = text.find('"', kHead.size());
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view name = text.substr(kHead.size(), end - kHead.size());
  // A backslash means the name holds an escape, and the quote found may itself be escaped. Such a
  // message is left to the full parser.
  if (name.find('\\') != std::string_view::npos) return std::nullopt;
  return std::string(name);
}

// Finds the plugin that takes in its own calls. In "plugin:store|get" the rest is "store|get" with
// the bar at 5, so "store" is looked up. Null is not a refusal: the call then takes the ordinary
// path, where admits() rejects a malformed name such as "plugin:store|".
const Plugin* WebWindow::receiving_plugin(std::string_view name) const {
  constexpr std::string_view kPluginPrefix = "plugin:";
  if (!name.starts_with(kPluginPrefix)) return nullptr;
  std::string_view rest = name.substr(kPluginPrefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return nullptr;
  const Plugin* p = core_.plugin(rest.substr(0, bar));
  return p && p->receive ? p : nullptr;
}

// Checks made on the window's thread before a call is taken in.
bool WebWindow::admits(const std::string& name, const Reply& reply) const {
  // Only our own pages reach the native side.
  if (!has_own_origin()) {
    reply.reject(fmt::format("Command {} not allowed from this page", name));
    return false;
  }
  constexpr std::string_view kPluginPrefix = "plugin:";
  // A name without the prefix is the app's own command and needs no more than the origin check;
  // the permission lookup below is for plugin commands.
  if (!std::string_view(name).starts_with(kPluginPrefix)) return true;
  std::string_view rest = std::string_view(name).substr(kPluginPrefix.size());
  auto bar = rest.find('|');
  // Both parts around the bar must be non-empty. take_call() splits the name without checking
  // again, so it depends on this.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) {
    reply.reject(command_not_found_error(name));
    return false;
  }
  // An empty result means that nothing grants this command to this window's label.
  if (core_.config().permissions.check(name, label_, true).empty()) {
    reply.reject(command_not_allowed_error(name));
    return false;
  }
  return true;
}

// Builds the call from a parsed message and hands it to its handler; runs on
// any thread (the core lives for the whole process; the window may not).
void WebWindow::take_call(AppCore& core, json::Value message, const std::string& name,
                          const std::string& label, const Reply& reply) {
  Invocation call;
  call.window_label = label;
  call.app = &core;
  // A string under "bytes" marks a binary call: "AQID" decodes to the three bytes 1, 2, 3. The
  // arguments are then the "headers" object, or an empty object if there is none, and "payload" is
  // not read.
  if (const json::Value* b = message.find("bytes"); b && b->if_string()) {
    gsize len = 0;
    guchar* raw = g_base64_decode(b->if_string()->c_str(), &len);
    auto bytes = std::make_shared<std::vector<std::byte>>(len);
    // An empty vector may have a null data pointer, so the copy is skipped for zero bytes.
    if (len) std::memcpy(bytes->data(), raw, len);
    g_free(raw);
    call.bytes = std::move(bytes);
    const json::Value* headers = message.find("headers");
    call.args = std::make_shared<const json::Value>(
        headers && headers->if_object() ? *headers : json::Value(json::Value::Object{}));
  } else {
    // Moved out of the message, never copied.
    json::Value args(json::Value::Object{});
    if (auto* members = message.if_object(); members) {
      // The payload may be any JSON value. If it is absent, the handler gets an empty object
      // rather than null.
      if (auto at = members->find("payload"); at != members->end()) args = std::move(at->second);
    }
    call.args = std::make_shared<const json::Value>(std::move(args));
  }

  constexpr std::string_view kPluginPrefix = "plugin:";
  if (std::string_view(name).starts_with(kPluginPrefix)) {
    std::string_view rest = std::string_view(name).substr(kPluginPrefix.size());
    auto bar = rest.find('|');
    // The bar is known to exist, since both callers ran admits() first. "plugin:store|get" becomes
    // plugin "store" and command "get", while an app command leaves the plugin field untouched.
    call.plugin = std::string(rest.substr(0, bar));
    call.command = std::string(rest.substr(bar + 1));
  } else {
    call.command = name;
  }
  core.dispatch(call, reply);
}

}  // namespace lirn::framework
