/*
 * Turns the signals of a GTK drop target into JSON drag events for a sink. One DropState, shared
 * by the handlers, keeps the last pointer position and whether enter has been reported. Enter
 * needs the dragged file list, which may arrive late, so the enter, value and motion handlers each
 * try to report it and the first to find the list succeeds. Until then motion sends nothing; leave
 * and drop clear the flag for the next drag.
 */
#include "framework/file_drop.h"

#include <gtk/gtk.h>

#include <cmath>

#include "common/json/writer.h"

namespace lirn::framework {
namespace {

struct DropState {
  FileDropSink sink;
  // Both widget pointers are borrowed, with no reference taken. With a null view, positions stay
  // in the widget's own coordinates.
  GtkWidget* widget = nullptr;
  GtkWidget* view = nullptr;
  double x = 0;
  double y = 0;
  bool entered = false;  // enter reported (once the preloaded paths arrived)
};

// A null value or one of another type gives an empty list. The GSList still belongs to the value
// and is not freed here, while each path string is a fresh copy that is.
std::vector<std::string> paths_of(const GValue* value) {
  std::vector<std::string> out;
  if (value == nullptr || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return out;
  auto* list = static_cast<GSList*>(g_value_get_boxed(value));
  for (GSList* l = list; l != nullptr; l = l->next) {
    char* path = g_file_get_path(G_FILE(l->data));
    if (path != nullptr) out.emplace_back(path);  // files without a local path are skipped
    g_free(path);
  }
  return out;
}

// Asked anew for each event; a missing callback or a factor that is NaN, infinite, zero or
// negative counts as 1.
double scale_of(DropState& s) {
  double f = s.sink.scale_factor ? s.sink.scale_factor() : 1.0;
  return std::isfinite(f) && f > 0 ? f : 1.0;
}

void report(DropState& s, std::string_view type, const std::vector<std::string>& paths) {
  double x = s.x;
  double y = s.y;
  if (s.view != nullptr && s.view != s.widget) {
    double vx = 0;
    double vy = 0;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (gtk_widget_translate_coordinates(s.widget, s.view, x, y, &vx, &vy)) {
      x = vx;
      y = vy;
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  if (s.sink.emit) s.sink.emit(drag_drop_payload(type, paths, x, y, scale_of(s)));
}

void report_enter(GtkDropTarget* target, DropState& s) {
  if (s.entered) return;
  const GValue* value = gtk_drop_target_get_value(target);
  // Null until the preload finishes; the flag stays false so that a later signal tries again.
  if (value == nullptr) return;
  s.entered = true;
  report(s, "enter", paths_of(value));
}

GdkDragAction on_enter(GtkDropTarget* target, double x, double y, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  s.x = x;
  s.y = y;
  s.entered = false;
  report_enter(target, s);
  return GDK_ACTION_COPY;
}

void on_value(GObject* target, GParamSpec*, gpointer data) {
  report_enter(GTK_DROP_TARGET(target), *static_cast<DropState*>(data));
}

GdkDragAction on_motion(GtkDropTarget* target, double x, double y, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  s.x = x;
  s.y = y;
  if (!s.entered)
    report_enter(target, s);
  else
    report(s, "over", {});
  return GDK_ACTION_COPY;
}

void on_leave(GtkDropTarget*, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  s.entered = false;
  report(s, "leave", {});
}

gboolean on_drop(GtkDropTarget*, const GValue* value, double x, double y, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  s.x = x;
  s.y = y;
  s.entered = false;
  report(s, "drop", paths_of(value));
  return TRUE;
}

}  // namespace

std::string drag_drop_payload(std::string_view type, const std::vector<std::string>& paths,
                              double x, double y, double scale) {
  auto w = json::Writer::compact();
  w.begin_object();
  w.key("type");
  w.string(type);
  if (type != "leave") {
    if (type != "over") {
      w.key("paths");
      w.begin_array();
      for (const auto& p : paths) w.string(p);
      w.end_array();
    }
    w.key("position");
    w.begin_object();
    w.key("x");
    // Logical to physical pixels: x = 120.5 at scale 2 is written as 241.
    w.f64(x * scale);
    w.key("y");
    w.f64(y * scale);
    w.end_object();
  }
  w.end_object();
  return std::string(w.bytes());
}

void install_file_drop(GtkWidget* widget, GtkWidget* view, FileDropSink sink) {
  if (widget == nullptr) return;
  GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  gtk_drop_target_set_preload(target, TRUE);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
  auto* state = new DropState{std::move(sink), widget, view};
  // Ties the state to the target's lifetime, since the handlers below receive it as a bare
  // pointer.
  g_object_set_data_full(G_OBJECT(target), "lirn-file-drop", state,
                         [](gpointer p) { delete static_cast<DropState*>(p); });
  g_signal_connect(target, "enter", G_CALLBACK(on_enter), state);
  g_signal_connect(target, "notify::value", G_CALLBACK(on_value), state);
  g_signal_connect(target, "motion", G_CALLBACK(on_motion), state);
  g_signal_connect(target, "leave", G_CALLBACK(on_leave), state);
  g_signal_connect(target, "drop", G_CALLBACK(on_drop), state);
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(target));  // the widget owns it
}

}  // namespace lirn::framework
