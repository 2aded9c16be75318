// The opener, dialog and process plugins: the parts that talk to the
// desktop through GIO and GTK.
#include <fmt/format.h>

#include "common/json/value.h"
#include "common/json/writer.h"
#include "framework/app_core.h"
#include "framework/fs_plugin.h"
#include "framework/permissions.h"
#include "framework/plugins.h"

namespace lirn::framework {
namespace {

using json::Value;

const Value* arg(const Invocation& call, std::string_view key) {
  return call.args ? call.args->find(key) : nullptr;
}

// A value of another type counts as absent, so a number sent as "url" is rejected as a missing
// key.
const std::string* text_arg(const Invocation& call, std::string_view key) {
  const Value* v = arg(call, key);
  return v ? v->if_string() : nullptr;
}

// Returns true so that a handler can end with `return reject_missing(...)`. In these handlers true
// means the command was recognised and its reply is given or will follow; false means the plugin
// has no such command.
bool reject_missing(const Invocation& call, const Reply& reply, std::string_view key) {
  reply.reject(fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}",
                           key, call.command, call.command, key));
  return true;
}

// ---- opener ---------------------------------------------------------------

bool launch_uri(const std::string& uri, const Reply& reply) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    // The message is formatted before the error that owns it is freed.
    reply.reject(fmt::format("Failed to open {}: {}", uri, error ? error->message : "no handler"));
    g_clear_error(&error);
  } else {
    reply.resolve_null();
  }
  return true;
}

bool opener(const Invocation& call, const Reply& reply) {
  const std::string& c = call.command;
  if (c == "open_url") {
    const std::string* url = text_arg(call, "url");
    if (!url) return reject_missing(call, reply, "url");
    // This list applies only when the app has no context. Otherwise the configured scope replaces
    // it entirely, so an empty scope allows no address at all.
    std::vector<std::string> allowed = {"mailto:*", "tel:*", "http://*", "https://*"};
    if (const Context* ctx = call.app->context())
      allowed = ctx->permissions.global_scope("opener", "url");
    bool ok = false;
    for (const auto& pattern : allowed) ok = ok || glob_match(pattern, *url);
    // The comma operator sends the rejection first and then yields true, the "handled" result.
    if (!ok) return reply.reject(fmt::format("Not allowed to open url {}", *url)), true;
    return launch_uri(*url, reply);
  }
  if (c == "open_path" || c == "reveal_item_in_dir") {
    const std::string* path = text_arg(call, "path");
    if (!path) return reject_missing(call, reply, "path");
    // Emptiness is tested first because front() on an empty string is undefined.
    if (path->empty() || path->front() != '/')
      return reply.reject(fmt::format("path must be absolute: {}", *path)), true;
    GFile* file = g_file_new_for_path(path->c_str());
    if (c == "open_path") {
      char* uri = g_file_get_uri(file);
      std::string u = uri ? uri : "";
      g_free(uri);
      g_object_unref(file);
      // Tested before launching, so the caller gets an error that names the path instead of
      // whatever the desktop reports.
      if (!g_file_test(path->c_str(), G_FILE_TEST_EXISTS))
        return reply.reject(fmt::format("{} does not exist", *path)), true;
      return launch_uri(u, reply);
    }
    // The file manager's ShowItems over D-Bus; else open the parent folder.
    char* uri = g_file_get_uri(file);
    GFile* parent = g_file_get_parent(file);
    char* parent_uri = parent ? g_file_get_uri(parent) : nullptr;
    // The root folder has no parent; the item itself is then what gets opened if the file manager
    // does not answer.
    std::string item = uri ? uri : "", folder = parent_uri ? parent_uri : item;
    g_free(uri);
    g_free(parent_uri);
    if (parent) g_object_unref(parent);
    g_object_unref(file);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    bool shown = false;
    if (bus) {
      // The "^as" format reads a C array of strings up to a null pointer, hence the last element.
      const char* items[] = {item.c_str(), nullptr};
      GVariant* result = g_dbus_connection_call_sync(
          bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
          "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
          G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
      // The call blocks for up to 3000 ms. Its error is not collected, because any failure just
      // leads to opening the folder below.
      shown = result != nullptr;
      if (result) g_variant_unref(result);
      g_object_unref(bus);
    }
    g_clear_error(&error);
    if (shown) return reply.resolve_null(), true;
    return launch_uri(folder, reply);
  }
  return false;
}

// ---- dialog ---------------------------------------------------------------

GtkWindow* parent_window(const Invocation& call) {
  // Null at any step is a valid outcome: the dialog then opens without a parent window.
  auto* core = dynamic_cast<AppCore*>(call.app);
  if (!core) return nullptr;
  auto w = std::dynamic_pointer_cast<WebWindow>(core->window(call.window_label));
  if (!w || !w->web_view()) return nullptr;
  return GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(w->web_view())));
}

void add_filters(GtkFileChooser* chooser, const Invocation& call) {
  const Value* filters = arg(call, "filters");
  if (!filters || !filters->if_array()) return;
  for (const auto& f : *filters->if_array()) {
    const Value* name = f.find("name");
    const Value* exts = f.find("extensions");
    // A filter without a list of extensions is skipped, while one without a name is still added.
    if (!exts || !exts->if_array()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name && name->if_string() ? name->if_string()->c_str() : "");
    for (const auto& e : *exts->if_array()) {
      if (e.if_string()) gtk_file_filter_add_suffix(filter, e.if_string()->c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
    // The chooser keeps its own reference, so the one from creation is released here.
    g_object_unref(filter);
  }
}

// Holds what one open chooser needs until the user answers. It is allocated by dialog() and
// deleted by on_chooser_response. It must stay at one address, because GObject is given the
// address of `parent` to clear.
struct DialogCall {
  Reply reply;
  bool multiple = false;
  GtkWindow* parent = nullptr;  // a weak pointer: cleared if the window goes first
};

void on_chooser_response(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* call = static_cast<DialogCall*>(data);
  if (response != GTK_RESPONSE_ACCEPT) {
    call->reply.resolve_null();  // cancelled
  } else {
    GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
    auto w = json::Writer::compact();
    guint n = g_list_model_get_n_items(files);
    if (call->multiple) w.begin_array();
    // A single choice takes only the first file and writes a bare string; a multiple choice writes
    // an array. Files without a local path are left out of the array.
    for (guint i = 0; i < n && (call->multiple || i == 0); ++i) {
      auto* file = G_FILE(g_list_model_get_item(files, i));
      char* path = g_file_get_path(file);
      if (path) w.path(path);
      g_free(path);
      g_object_unref(file);
    }
    if (call->multiple) w.end_array();
    g_object_unref(files);
    if (n == 0 && !call->multiple)
      call->reply.resolve_null();
    else if (w.ok())
      call->reply.resolve(std::string(w.bytes()));
    else
      call->reply.reject(w.error()->message);
  }
  // The window that asked gets the focus back, also where no window manager
  // hands it back, so its buttons and keys answer at once.
  if (call->parent) {
    // Must come before the delete: otherwise GObject would write null into freed memory when the
    // window goes away.
    g_object_remove_weak_pointer(G_OBJECT(call->parent),
                                 reinterpret_cast<gpointer*>(&call->parent));
    gtk_window_present(call->parent);
  }
  delete call;
  gtk_native_dialog_destroy(dialog);
  // Destroying a native dialog does not release the reference its creator holds, so this is needed
  // as well.
  g_object_unref(dialog);
}

// For a chooser or a message this returns as soon as the dialog is shown. The answer comes later
// from a signal handler, which is why the reply is copied to the heap instead of referenced.
bool dialog(const Invocation& call, const Reply& reply) {
  const std::string& c = call.command;
  if (c == "open" || c == "save") {
    bool save = c == "save";
    const Value* dir = arg(call, "directory");
    // Saving takes precedence: "directory" and "multiple" have an effect only for "open", and only
    // as a true boolean.
    bool folder = !save && dir && dir->if_bool() && *dir->if_bool();
    const Value* multi = arg(call, "multiple");
    const std::string* title = text_arg(call, "title");
    GtkWindow* owner = parent_window(call);
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title ? title->c_str() : (save ? "Save" : "Open"), owner,
        save ? GTK_FILE_CHOOSER_ACTION_SAVE
             : (folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN),
        nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    auto* state =
        new DialogCall{reply, !save && multi && multi->if_bool() && *multi->if_bool(), owner};
    // Registered on the field inside the heap object, not on the local `owner`, which is gone by
    // the time the window could be closed.
    if (state->parent)
      g_object_add_weak_pointer(G_OBJECT(state->parent),
                                reinterpret_cast<gpointer*>(&state->parent));
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), state->multiple);
    add_filters(GTK_FILE_CHOOSER(chooser), call);
    if (const std::string* def = text_arg(call, "defaultPath"); def && !def->empty()) {
      GFile* f = g_file_new_for_path(def->c_str());
      // An existing folder is opened as it is. For anything else the parent is shown, and a save
      // dialog also suggests the last component: "/docs/report.pdf" gives folder "/docs" and name
      // "report.pdf".
      if (g_file_test(def->c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), f, nullptr);
      } else {
        GFile* parent = g_file_get_parent(f);
        if (parent) {
          gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), parent, nullptr);
          g_object_unref(parent);
        }
        if (save) {
          char* base = g_file_get_basename(f);
          gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), base);
          g_free(base);
        }
      }
      g_object_unref(f);
    }
    // From here on `state` belongs to the response handler, so nothing after the dialog is shown
    // may use it.
    g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), state);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    return true;
  }
  if (c == "message") {
    const std::string* message = text_arg(call, "message");
    if (!message) return reject_missing(call, reply, "message");
    const std::string* title = text_arg(call, "title");
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* box =
        gtk_message_dialog_new(parent_window(call), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                               GTK_BUTTONS_OK, "%s", title ? title->c_str() : message->c_str());
    // With a title, the title is the main text and the message goes below it; without one, the
    // message is the main text. Both pass through "%s", so a percent sign in them is not read as a
    // format.
    if (title)
      gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", message->c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    auto* state = new Reply(reply);
    g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* d, int, gpointer data) {
                       auto* r = static_cast<Reply*>(data);
                       // The response code is ignored, so closing the box resolves the same way as
                       // pressing OK.
                       r->resolve("true");
                       delete r;
                       gtk_window_destroy(GTK_WINDOW(d));
                     }),
                     state);
    gtk_window_present(GTK_WINDOW(box));
    return true;
  }
  return false;
}

// ---- process --------------------------------------------------------------

bool process(const Invocation& call, const Reply& reply) {
  if (call.command == "exit") {
    const Value* code = arg(call, "code");
    // Stays 0 when "code" is absent or not an integer. The signed and unsigned forms are both
    // tried, since a large value may fit only one of them.
    int value = 0;
    if (code && code->if_i64()) value = static_cast<int>(*code->if_i64());
    if (code && code->if_u64()) value = static_cast<int>(*code->if_u64());
    // Resolved before the exit is requested, so that the reply does not depend on what still runs
    // afterwards; restart below keeps the same order.
    reply.resolve_null();
    call.app->exit(value);
    return true;
  }
  if (call.command == "restart") {
    auto* core = dynamic_cast<AppCore*>(call.app);
    // Restarting is a method of AppCore, so any other kind of app gets a rejection instead.
    if (!core) return reply.reject("restart is not available"), true;
    reply.resolve_null();
    core->restart();
    return true;
  }
  return false;
}

}  // namespace

// The handlers of these three plugins keep no state of their own: each call works from its
// Invocation and answers through its Reply.
Plugin opener_plugin() { return Plugin{"opener", opener, {}, {}}; }
Plugin dialog_plugin() { return Plugin{"dialog", dialog, {}, {}}; }
Plugin process_plugin() { return Plugin{"process", process, {}, {}}; }

std::vector<Plugin> framework_plugins() {
  return {opener_plugin(), fs_plugin(), dialog_plugin(), process_plugin(), updater_plugin()};
}

}  // namespace lirn::framework
