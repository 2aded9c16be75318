/*
 * Binds the app's keyboard shortcuts to its web views through GTK shortcut controllers. The
 * current list and handler are kept in one process-wide record: setting them rebinds the open
 * windows, and a window created later is bound by its label from the same record. Binding
 * translates each key text to GTK's trigger syntax and skips those that cannot be translated or
 * parsed. This state has no lock, so calls belong on the main thread.
 */
#include "framework/accelerators.h"

#include <gtk/gtk.h>

#include <memory>
#include <mutex>

#include "framework/app_core.h"

namespace lirn::framework {
namespace {

struct Bindings {
  std::vector<Accelerator> accelerators;
  // Shared with the activations, so a controller not yet rebound keeps its handler alive after the
  // record is replaced.
  std::shared_ptr<AcceleratorHandler> handler;
};

Bindings& current() {
  static auto* bindings = new Bindings();  // main thread only, process lifetime
  return *bindings;
}

// The data of one shortcut, owned by its GTK action and deleted with it. `app` is a plain pointer,
// so the app must outlive the controllers.
struct Activation {
  AppHandle* app;
  std::string id;
  std::shared_ptr<AcceleratorHandler> handler;
};

constexpr const char* kControllerKey = "lirn-accelerators";

gboolean on_shortcut(GtkWidget*, GVariant*, gpointer data) {
  auto* activation = static_cast<Activation*>(data);
  if (activation->handler && *activation->handler)
    (*activation->handler)(*activation->app, activation->id);
  // TRUE marks the key as handled even when no handler is set, so it goes no further.
  return TRUE;
}

void bind(AppHandle& app, WebWindow& window) {
  auto* view = GTK_WIDGET(window.web_view());
  if (view == nullptr) return;
  // The previous controller is removed first; otherwise rebinding would stack a second one and a
  // key could fire twice. The stored pointer holds no reference, so it has to be cleared along
  // with the removal.
  if (auto* old =
          static_cast<GtkEventController*>(g_object_get_data(G_OBJECT(view), kControllerKey))) {
    gtk_widget_remove_controller(view, old);
    g_object_set_data(G_OBJECT(view), kControllerKey, nullptr);
  }
  const auto& bindings = current();
  // Placed after the removal, so setting an empty list unbinds the view.
  if (bindings.accelerators.empty()) return;
  GtkEventController* controller = gtk_shortcut_controller_new();
  // In the capture phase the shortcut sees a key before the view's handlers in the later phases.
  gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
  for (const auto& accelerator : bindings.accelerators) {
    auto text = gtk_trigger_text(accelerator.keys);
    if (!text) continue;
    GtkShortcutTrigger* trigger = gtk_shortcut_trigger_parse_string(text->c_str());
    if (trigger == nullptr) continue;
    auto* activation = new Activation{&app, accelerator.id, bindings.handler};
    GtkShortcutAction* action = gtk_callback_action_new(
        on_shortcut, activation, [](gpointer data) { delete static_cast<Activation*>(data); });
    // The new shortcut takes over the trigger and the action, and the controller takes over the
    // shortcut, so nothing is released here.
    gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(controller),
                                         gtk_shortcut_new(trigger, action));
  }
  gtk_widget_add_controller(view, controller);  // the widget owns it
  g_object_set_data(G_OBJECT(view), kControllerKey, controller);
}

std::optional<std::string> key_name(std::string_view key) {
  if (key.size() == 1) {
    char c = key[0];
    // Letters are lowered because Shift is expressed as a modifier, not by the case of the key.
    if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 'a'));
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return std::string(1, c);
    switch (c) {
      case ',':
        return "comma";
      case '.':
        return "period";
      case '=':
        return "equal";
      case '-':
        return "minus";
      case '/':
        return "slash";
      case '\\':
        return "backslash";
      case ';':
        return "semicolon";
      default:
        return std::nullopt;
    }
  }
  if (key == "Slash") return "slash";
  if (key == "Backslash") return "backslash";
  if (key == "Plus") return "plus";
  if (key == "Minus") return "minus";
  if (key == "Equal") return "equal";
  if (key == "Comma") return "comma";
  if (key == "Period") return "period";
  if (key == "Space") return "space";
  if (key == "Tab") return "Tab";
  if (key == "Enter") return "Return";
  if (key == "Escape") return "Escape";
  if (key == "Backspace") return "BackSpace";
  // The rest of the name is not checked: "F5" passes, and so does "Foo", which the GTK parser then
  // rejects in bind.
  if (key.size() >= 2 && key[0] == 'F') return std::string(key);
  return std::nullopt;
}

}  // namespace

// "CmdOrCtrl+Shift+P" becomes "<Control><Shift>p". Modifier names are case-sensitive, and an
// unknown one makes the whole text fail.
std::optional<std::string> gtk_trigger_text(std::string_view keys) {
  std::string out;
  while (true) {
    auto plus = keys.find('+');
    // A plus at the very end is not a separator, so the plus key has to be spelled "Plus":
    // "Ctrl+Plus" works, while "Ctrl++" leaves "+", which key_name does not know.
    if (plus == std::string_view::npos || plus + 1 == keys.size()) break;
    auto modifier = keys.substr(0, plus);
    if (modifier == "CmdOrCtrl" || modifier == "CommandOrControl" || modifier == "Ctrl" ||
        modifier == "Control") {
      out += "<Control>";
    } else if (modifier == "Shift") {
      out += "<Shift>";
    } else if (modifier == "Alt") {
      out += "<Alt>";
    } else if (modifier == "Super") {
      out += "<Super>";
    } else {
      return std::nullopt;
    }
    keys.remove_prefix(plus + 1);
  }
  auto key = key_name(keys);
  if (!key) return std::nullopt;
  return out + *key;
}

void set_window_accelerators(AppHandle& app, std::vector<Accelerator> accelerators,
                             AcceleratorHandler handler) {
  auto& bindings = current();
  // Stored before the loop because bind reads the list and handler from the record, not from
  // arguments.
  bindings.accelerators = std::move(accelerators);
  bindings.handler = std::make_shared<AcceleratorHandler>(std::move(handler));
  for (const auto& window : app.windows()) {
    if (auto* web = dynamic_cast<WebWindow*>(window.get())) bind(app, *web);
  }
}

void apply_window_accelerators(AppHandle& app, std::string_view label) {
  auto window = app.window(label);
  // A null window or one of another type casts to null and is skipped.
  if (auto* web = dynamic_cast<WebWindow*>(window.get())) bind(app, *web);
}

}  // namespace lirn::framework
