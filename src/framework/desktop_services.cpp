/*
 * Puts text on the clipboard and asks the desktop's file manager to show an item, reporting
 * failure as text. The clipboard work runs on the main thread while the caller waits; the file
 * manager request blocks the calling thread.
 */
#include "framework/desktop_services.h"

#include <gtk/gtk.h>

#include "framework/main_thread.h"

namespace lirn::framework {

std::expected<void, std::string> copy_text_to_clipboard(std::string_view text) {
  // Copied because GDK needs a terminated string, which a view does not promise. The lambda may
  // hold it by reference since this call waits for it.
  std::string owned(text);
  return run_on_main_and_wait([&owned]() -> std::expected<void, std::string> {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::unexpected(std::string("no display for the clipboard"));
    gdk_clipboard_set_text(gdk_display_get_clipboard(display), owned.c_str());
    return {};
  });
}

std::expected<void, std::string> show_item_in_file_manager(std::string_view path) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::string message = error ? error->message : "no session bus";
    g_clear_error(&error);
    return std::unexpected(message);
  }
  GFile* file = g_file_new_for_path(std::string(path).c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  const char* uris[] = {uri, nullptr};
  // The method takes URIs, not paths. It waits at most 2000 ms and does not start a file manager
  // that is not running.
  GVariant* result = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &error);
  g_free(uri);
  g_object_unref(bus);
  if (result == nullptr) {
    std::string message = error ? error->message : "the file manager did not answer";
    g_clear_error(&error);
    return std::unexpected(message);
  }
  g_variant_unref(result);
  return {};
}

}  // namespace lirn::framework
