#include <fmt/format.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/exception_text.h"
#include "common/log.h"
#include "common/startup_trace.h"
#include "framework/app_core.h"
#include "framework/page_script.h"
#include "framework/paths.h"

namespace lirn::framework {

// ---- builder ---------------------------------------------------------------

AppBuilder::AppBuilder() : parts_(std::make_shared<Parts>()) {}

AppBuilder& AppBuilder::single_instance(SecondInstanceHandler handler) {
  parts_->single_instance = true;
  parts_->second_instance = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::plugin(Plugin plugin) {
  parts_->plugins.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  parts_->invoke = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
  parts_->window_event = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::on_navigation(NavigationHook hook) {
  parts_->navigation = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::on_page_load(PageLoadHook hook) {
  parts_->page_load = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  parts_->setup = std::move(hook);
  return *this;
}

int AppBuilder::run(std::shared_ptr<const Context> context, int argc, char** argv,
                    RunEventHandler on_run_event) {
  bool automation = automation_requested(argc, argv);
  // The app and everything it owns live until the process ends.
  auto* core = new AppCore(std::move(context), parts_, automation);
  return core->run(argc, argv, std::move(on_run_event));
}

bool automation_requested(int argc, char** argv) {
  const char* allow = std::getenv("LIRN_ALLOW_AUTOMATION");
  if (!allow || std::strcmp(allow, "1") != 0) return false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) return true;
  }
  return false;
}

// ---- app ------------------------------------------------------------------

// The web process paints the page's layers with the CPU rasteriser; the
// layers are still composited. On the GPU painting path the web process
// keeps 30-35 MB more once anything on the page has moved or repainted after
// its first frame (an entry animation, a web font swapping in). Set while the
// program is still one thread, before any web process starts (they inherit
// it); an environment that already chose keeps its choice.
namespace {
void paint_pages_on_cpu() { setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0); }

// Blocks from 1 MB up always get their own mapping, given back when freed.
// Left to itself the allocator raises that bound once such a block is freed
// and serves later large blocks from the heap, which stayed 5-6 MB larger in
// the window process once the page had drawn a few frames.
void return_large_blocks() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}
}  // namespace

AppCore::AppCore(std::shared_ptr<const Context> context, std::shared_ptr<AppBuilder::Parts> parts,
                 bool automation)
    : context_(std::move(context)), parts_(std::move(parts)), automation_(automation) {
  // The framework's plugins first; a program plugin of the same name is
  // refused rather than silently shadowing it.
  std::vector<Plugin> all = builtin_plugins(*context_);
  for (auto& p : parts_->plugins) {
    bool taken = false;
    for (const auto& b : all) taken = taken || b.name == p.name;
    if (taken) {
      log_line(fmt::format("plugin {} is registered twice; keeping the first", p.name));
      continue;
    }
    all.push_back(std::move(p));
  }
  parts_->plugins = std::move(all);
}

StateRegistry& AppCore::states() { return framework::states(); }
Runtime& AppCore::runtime() { return framework::runtime(); }
void AppCore::run_on_main(std::function<void()> fn) { framework::run_on_main(std::move(fn)); }

void AppCore::emit(std::string event, std::string payload_json) {
  framework::run_on_main([this, event = std::move(event), payload = std::move(payload_json)]() {
    for (auto& [label, w] : windows_) w->emit(event, payload);
  });
}

void AppCore::emit_to(std::string label, std::string event, std::string payload_json) {
  framework::run_on_main([this, label = std::move(label), event = std::move(event),
                          payload = std::move(payload_json)]() {
    if (auto it = windows_.find(label); it != windows_.end()) it->second->emit(event, payload);
  });
}

void AppCore::request_exit(int code) {
  framework::run_on_main([this, code]() { raise_exit_requested(code); });
}

void AppCore::exit(int code) {
  framework::run_on_main([this, code]() { finish_exit(code); });
}

std::shared_ptr<Window> AppCore::window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Window>> AppCore::windows() {
  std::vector<std::shared_ptr<Window>> out;
  for (auto& [label, w] : windows_) out.push_back(w);
  return out;
}

std::shared_ptr<Window> AppCore::create_window(const WindowOptions& options) {
  if (options.label.empty() || windows_.contains(options.label)) return nullptr;
  auto w = std::make_shared<WebWindow>(*this, options);
  windows_.emplace(options.label, w);
  w->build();
  return w;
}

void AppCore::window_destroyed(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  auto keep = it->second;  // the callback runs inside this object
  windows_.erase(it);
  WindowEvent e{WindowEvent::Kind::destroyed, label, {}};
  raise_window_event(e);
}

void AppCore::raise_window_event(WindowEvent& event) {
  if (parts_->window_event) parts_->window_event(*this, event);
}

const Plugin* AppCore::plugin(std::string_view name) const {
  for (const auto& p : parts_->plugins) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

void AppCore::dispatch(const Invocation& call, const Reply& reply) {
  try {
    bool handled = false;
    std::string full_name =
        call.plugin.empty() ? call.command : "plugin:" + call.plugin + "|" + call.command;
    if (call.plugin.empty()) {
      handled = parts_->invoke && parts_->invoke(call, reply);
    } else if (const Plugin* p = plugin(call.plugin)) {
      handled = p->handler(call, reply);
    }
    if (!handled) reply.reject(command_not_found_error(full_name));
  } catch (...) {
    reply.reject(exception_text(std::current_exception(), "command failed"));
  }
}

void AppCore::raise_exit_requested(std::optional<int> code) {
  if (exiting_) return;
  bool prevented = false;
  RunEvent e;
  e.kind = RunEvent::Kind::exit_requested;
  e.code = code;
  e.prevent_exit = [&prevented]() { prevented = true; };
  if (on_run_event_) on_run_event_(*this, e);
  e.prevent_exit = [] {};  // a handler keeping it must not touch our stack
  if (!prevented) finish_exit(code.value_or(0));
}

void AppCore::finish_exit(int code) {
  if (exiting_) return;
  exiting_ = true;
  exit_code_ = code;
  RunEvent e;
  e.kind = RunEvent::Kind::exit;
  e.code = code;
  if (on_run_event_) on_run_event_(*this, e);
  g_application_quit(G_APPLICATION(gtk_app_));
}

void AppCore::on_window_removed(GtkApplication* app, GtkWindow*, gpointer self) {
  auto* core = static_cast<AppCore*>(self);
  if (gtk_application_get_windows(app) == nullptr && core->started_) {
    // The last window closed.
    core->raise_exit_requested(std::nullopt);
  }
}

void AppCore::init_web() {
  web_context_ = webkit_web_context_new();
  register_schemes(web_context_, *this);
  const std::string& id = context_->identity.identifier;
  auto data = app_data_dir(id);
  auto cache = app_cache_dir(id);
  if (data && cache) {
    std::string data_dir = (*data / "webview").string();
    std::string cache_dir = (*cache / "webview").string();
    network_session_ = webkit_network_session_new(data_dir.c_str(), cache_dir.c_str());
  } else {
    log_line("no data directory for the web view; its storage will not persist");
    network_session_ = webkit_network_session_new_ephemeral();
  }
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

void AppCore::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self) {
  auto* core = static_cast<AppCore*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, core->context_->identity.product_name.c_str());
  int major = 0, minor = 0, micro = 0;
  std::sscanf(core->context_->identity.version.c_str(), "%d.%d.%d", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
  // The driver ending its session ends the program, as closing a browser
  // would; windows it did not close itself must not keep us alive.
  g_object_weak_ref(
      G_OBJECT(session),
      [](gpointer data, GObject*) {
        auto* app = static_cast<AppCore*>(data);
        app->request_exit(0);
      },
      self);
}

WebKitWebView* AppCore::on_automation_create_web_view(WebKitAutomationSession*, gpointer self) {
  auto* core = static_cast<AppCore*>(self);
  // The driver drives the configuration's first window.
  std::string label =
      core->context_->windows.empty() ? "main" : core->context_->windows.front().label;
  auto it = core->windows_.find(label);
  if (it == core->windows_.end()) return nullptr;
  return it->second->web_view();
}

void AppCore::start() {
  started_ = true;
  g_application_hold(G_APPLICATION(gtk_app_));  // hidden windows must not end the app
  trace_startup("toolkit started");
  init_web();
  trace_startup("web context made");
  for (const auto& options : context_->windows) create_window(options);
  trace_startup("windows made");
  if (automation_) {
    // Test-only: extra hidden windows with the given labels (comma-separated),
    // so end-to-end tests can call from labels such as print windows have.
    if (const char* extra = std::getenv("LIRN_TEST_EXTRA_WINDOWS")) {
      std::string_view rest(extra);
      while (!rest.empty()) {
        auto comma = rest.find(',');
        std::string label(rest.substr(0, comma));
        if (!label.empty()) {
          WindowOptions o;
          o.label = label;
          o.visible = false;
          o.focus = false;
          create_window(o);
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    }
  }
  if (parts_->setup) {
    auto r = parts_->setup(*this);
    if (!r) {
      log_line(fmt::format("Failed to setup app: {}", r.error()));
      std::fflush(stderr);
      _exit(1);
    }
  }
  RunEvent ready;
  ready.kind = RunEvent::Kind::ready;
  if (on_run_event_) on_run_event_(*this, ready);
}

int AppCore::on_command_line(GApplication*, GApplicationCommandLine* cmdline, gpointer self) {
  auto* core = static_cast<AppCore*>(self);
  if (!g_application_command_line_get_is_remote(cmdline)) {
    // Our own launch: setup reads argv itself.
    if (!core->started_) core->start();
    return 0;
  }
  gint argc = 0;
  gchar** argv = g_application_command_line_get_arguments(cmdline, &argc);
  std::vector<std::string> args;
  for (gint i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(cmdline);
  if (core->parts_->second_instance)
    core->parts_->second_instance(*core, std::move(args), cwd ? cwd : "");
  return 0;
}

void AppCore::restart() {
  restart_ = true;
  request_exit(0);
}

int AppCore::run(int argc, char** argv, RunEventHandler on_run_event) {
  bind_main_thread();
  paint_pages_on_cpu();
  return_large_blocks();
  (void)program_path();  // fixed before anything can move the installed tree
  argv_.assign(argv, argv + argc);
  on_run_event_ = std::move(on_run_event);
  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  if (!parts_->single_instance) flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
  gtk_app_ = gtk_application_new(context_->identity.identifier.c_str(), flags);
  g_signal_connect(gtk_app_, "command-line", G_CALLBACK(on_command_line), this);
  g_signal_connect(gtk_app_, "window-removed", G_CALLBACK(on_window_removed), this);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(gtk_app_), nullptr, &error)) {
    // No session bus: run alone rather than not at all.
    log_line(fmt::format("single-instance registration failed ({}); running unshared",
                         error ? error->message : "unknown error"));
    g_clear_error(&error);
    g_object_unref(gtk_app_);
    gtk_app_ = gtk_application_new(
        context_->identity.identifier.c_str(),
        GApplicationFlags(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_NON_UNIQUE));
    g_signal_connect(gtk_app_, "command-line", G_CALLBACK(on_command_line), this);
    g_signal_connect(gtk_app_, "window-removed", G_CALLBACK(on_window_removed), this);
  }
  int status = g_application_run(G_APPLICATION(gtk_app_), argc, argv);
  if (!started_) return status;  // handed over to the running instance
  if (restart_) {
    std::vector<char*> args;
    for (auto& a : argv_) args.push_back(a.data());
    args.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    // The program at its installed path: after an update that is the new
    // version, where /proc/self/exe would still be the old file.
    auto program = program_path();
    execv(program ? program->c_str() : "/proc/self/exe", args.data());
    log_line(fmt::format("restart failed: {}", std::strerror(errno)));
  }
  return exit_code_;
}

}  // namespace lirn::framework
