// The start-up baseline: a bare GTK4 + WebKitGTK window that loads a page
// from a custom scheme out of a folder, stays hidden until the page has
// loaded, then shows itself and prints the same trace line the desktop
// prints when it reveals its window.
//
//   lirn-bench-bare-window FOLDER
//
// Serves FOLDER/index.html at lirnbare://app/ and every other file under
// FOLDER by its path. Stays open until killed.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

const auto kStart = std::chrono::steady_clock::now();
std::string folder;
bool revealed = false;

const char* mime_of(const std::string& path) {
  auto ends = [&](const char* suffix) { return g_str_has_suffix(path.c_str(), suffix); };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".png")) return "image/png";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  if (path.find("..") != std::string::npos) path = "/missing";
  gchar* bytes = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!g_file_get_contents((folder + path).c_str(), &bytes, &size, &error)) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream =
      g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), mime_of(path));
  g_object_unref(stream);
}

double since_start() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - kStart)
      .count();
}

// The page's first frame once shown, as the desktop's page reports it: the
// task after the first animation frame.
void on_painted(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  g_clear_error(&error);
  std::fprintf(stderr, "[bare] startup trace painted main /bare: %.1f ms\n", since_start());
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer window) {
  if (event != WEBKIT_LOAD_FINISHED || revealed) return;
  revealed = true;
  std::fprintf(stderr, "[bare] startup trace revealed (loaded): %.1f ms\n", since_start());
  gtk_window_present(GTK_WINDOW(window));
  static const char kFrame[] =
      "await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))); return 1;";
  webkit_web_view_call_async_javascript_function(view, kFrame, -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_painted, nullptr);
}

void on_activate(GtkApplication* app, gpointer) {
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "Bare window");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "lirnbare", serve, nullptr, nullptr);
  // Registered as the desktop registers its own scheme.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "lirnbare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "lirnbare");
  GtkWidget* view = webkit_web_view_new();
  gtk_window_set_child(GTK_WINDOW(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "lirnbare://app/");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lirn-bench-bare-window FOLDER\n");
    return 2;
  }
  folder = argv[1];
  GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  char* args[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(app), 1, args);
  g_object_unref(app);
  return status;
}
