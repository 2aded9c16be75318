// "Another program" for the drop tests: a small window whose label drags the
// files named on the command line as a text/uri-list, as a file manager does.
#include <gtk/gtk.h>

#include <cstring>
#include <string>

namespace {

// Filled by main before the application runs and read when a drag starts.
std::string g_uris;

GdkContentProvider* on_prepare(GtkDragSource*, double, double, gpointer) {
  GBytes* bytes = g_bytes_new(g_uris.data(), g_uris.size());
  GdkContentProvider* provider = gdk_content_provider_new_for_bytes("text/uri-list", bytes);
  // The provider holds its own reference to the bytes, so this one is released; the provider
  // itself passes to GTK with the return.
  g_bytes_unref(bytes);
  return provider;
}

void on_activate(GtkApplication* app, gpointer) {
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "lirn-test-drag-source");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  GtkWidget* label = gtk_label_new("drag");
  GtkDragSource* source = gtk_drag_source_new();
  gtk_drag_source_set_actions(source, GDK_ACTION_COPY);
  g_signal_connect(source, "prepare", G_CALLBACK(on_prepare), nullptr);
  // The widget takes over the drag source, so it is not released here.
  gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(source));
  gtk_window_set_child(GTK_WINDOW(window), label);
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // A relative name gives null, as a file URI needs an absolute path, and is skipped.
    char* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
    // The uri-list format ends every entry with CRLF, the last one too.
    if (uri != nullptr) g_uris += std::string(uri) + "\r\n";
    g_free(uri);
  }
  GtkApplication* app = gtk_application_new("test.lirn.dragsource", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  // The file names are held back: GApplication would take them as files to open, which this
  // application does not handle.
  char* only_name[] = {argv[0], nullptr};
  int code = g_application_run(G_APPLICATION(app), 1, only_name);
  g_object_unref(app);
  return code;
}
