// The native save panel (GtkFileChooserNative, portal-aware on GTK 4.8).
#include <memory>

#include "framework/app_core.h"

namespace lirn::framework {
namespace {

struct PanelCall {
  SavePanelDone done;
};

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<PanelCall> call(static_cast<PanelCall*>(data));
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    char* path = file ? g_file_get_path(file) : nullptr;
    // A chosen file without a local path (a remote location) is no answer
    // the export can write to: the callback is dropped uncalled.
    if (path) call->done(std::string(path));
    g_free(path);
    if (file) g_object_unref(file);
  } else {
    call->done(std::nullopt);
  }
  gtk_native_dialog_destroy(dialog);
  g_object_unref(dialog);
}

}  // namespace

void AppCore::show_save_panel(const SavePanelRequest& request, SavePanelDone done) {
  GtkWindow* parent = nullptr;
  if (auto found = windows_.find(request.parent_label);
      found != windows_.end() && found->second->web_view()) {
    parent = GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(found->second->web_view())));
  }
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      "Export as PDF", parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, request.filter_name.c_str());
  for (const auto& extension : request.extensions)
    gtk_file_filter_add_suffix(filter, extension.c_str());
  gtk_file_chooser_add_filter(fc, filter);
  g_object_unref(filter);
  if (!request.folder.empty()) {
    GFile* folder = g_file_new_for_path(request.folder.c_str());
    gtk_file_chooser_set_current_folder(fc, folder,
                                        nullptr);  // a missing folder leaves the panel's default
    g_object_unref(folder);
  }
  gtk_file_chooser_set_current_name(fc, request.name.c_str());
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), new PanelCall{std::move(done)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace lirn::framework
