// The PDF export's baseline: a bare GTK4 + WebKitGTK web view in a window
// that is never shown (as the desktop's print window), loading an HTML file
// that is already laid out into pages (the print page's document as the
// desktop left it, scripts removed) and printing it to PDF with the
// desktop's print settings.
//
//   lirn-bench-bare-print PAGE.html WEB_ROOT OUT_PREFIX COUNT [a4|letter]
//
// Serves PAGE.html at lirnbareprint://app/ and other paths from WEB_ROOT
// (the desktop's page folder: its style sheets and fonts). Prints COUNT
// times: the first in a view just made (its web process starts), then
// after reloading the page in the same view. One line per print on
// standard error:
//   [bare-print] N: loaded L ms, printed P ms
// L and P counted from the view's creation (first print) or from the
// reload (later ones). Writes OUT_PREFIX-N.pdf.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

std::string page_file;
std::string web_root;
std::string out_prefix;
int count = 1;
bool letter = false;
int done_count = 0;
Clock::time_point started;
double loaded_ms = 0;
GtkApplication* app_ = nullptr;
WebKitWebView* view_ = nullptr;
bool printing = false;

double since_start() {
  return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

const char* mime_of(const std::string& path) {
  auto ends = [&](const char* suffix) { return g_str_has_suffix(path.c_str(), suffix); };
  if (ends(".html")) return "text/html";
  if (ends(".css")) return "text/css";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".woff")) return "font/woff";
  if (ends(".ttf")) return "font/ttf";
  if (ends(".png")) return "image/png";
  if (ends(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  std::string file = (path.empty() || path == "/") ? page_file : web_root + path;
  if (path.find("..") != std::string::npos) file = "/missing";
  gchar* bytes = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(file.c_str(), &bytes, &size, &error)) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream =
      g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size),
                                   mime_of(file == page_file ? std::string(".html") : file));
  g_object_unref(stream);
}

// The same settings as the desktop's print: "Print to File" as PDF, the
// page's custom size in inches, no margins, backgrounds printed.
void print_now() {
  std::string out = out_prefix + "-" + std::to_string(done_count) + ".pdf";
  char* uri = g_filename_to_uri(out.c_str(), nullptr, nullptr);
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  gtk_print_settings_set_scale(settings, 100.0);
  GtkPageSetup* setup = gtk_page_setup_new();
  GtkPaperSize* size = gtk_paper_size_new_custom(
      letter ? "lirn-letter" : "lirn-a4", letter ? "Letter" : "A4",
      letter ? 8.5 : 8.267777777777777, letter ? 11.0 : 11.692916666666667, GTK_UNIT_INCH);
  gtk_page_setup_set_paper_size(setup, size);
  gtk_print_settings_set_paper_size(settings, size);
  gtk_paper_size_free(size);
  for (auto set : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin,
                   gtk_page_setup_set_left_margin, gtk_page_setup_set_right_margin}) {
    set(setup, 0, GTK_UNIT_INCH);
  }
  webkit_settings_set_print_backgrounds(webkit_web_view_get_settings(view_), TRUE);
  WebKitPrintOperation* op = webkit_print_operation_new(view_);
  webkit_print_operation_set_print_settings(op, settings);
  webkit_print_operation_set_page_setup(op, setup);
  g_object_unref(settings);
  g_object_unref(setup);
  g_signal_connect(op, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* e, gpointer) {
                     std::fprintf(stderr, "[bare-print] failed: %s\n", e ? e->message : "?");
                     std::exit(1);
                   }),
                   nullptr);
  g_signal_connect(op, "finished", G_CALLBACK(+[](WebKitPrintOperation* o, gpointer) {
                     std::fprintf(stderr, "[bare-print] %d: loaded %.1f ms, printed %.1f ms\n",
                                  done_count, loaded_ms, since_start());
                     g_object_unref(o);
                     printing = false;
                     if (++done_count >= count) {
                       g_application_quit(G_APPLICATION(app_));
                       return;
                     }
                     started = Clock::now();
                     webkit_web_view_reload(view_);
                   }),
                   nullptr);
  webkit_print_operation_print(op);
}

// As the print page does before it lays out: the fonts first.
void on_fonts_ready(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  g_clear_error(&error);
  print_now();
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || printing) return;
  printing = true;
  loaded_ms = since_start();
  static const char kFonts[] = "await document.fonts.ready; return 1;";
  webkit_web_view_call_async_javascript_function(view, kFonts, -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_fonts_ready, nullptr);
}

void on_activate(GtkApplication* app, gpointer) {
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "lirnbareprint", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "lirnbareprint");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "lirnbareprint");
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), letter ? 816 : 794, letter ? 1056 : 1123);
  started = Clock::now();
  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view_));
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  // Never shown, as the desktop's print window; the application is held
  // so that it keeps running without a visible window.
  g_application_hold(G_APPLICATION(app));
  webkit_web_view_load_uri(view_, "lirnbareprint://app/");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: lirn-bench-bare-print PAGE.html WEB_ROOT OUT_PREFIX COUNT [a4|letter]\n");
    return 2;
  }
  page_file = argv[1];
  web_root = argv[2];
  out_prefix = argv[3];
  count = std::max(1, std::atoi(argv[4]));
  letter = argc > 5 && std::string(argv[5]) == "letter";
  app_ = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app_, "activate", G_CALLBACK(on_activate), nullptr);
  char* args[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(app_), 1, args);
  g_object_unref(app_);
  return status;
}
