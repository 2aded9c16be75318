// File, default-app and PDF export commands: the dispatcher reads their
// arguments; the bodies belong to the file operations.
#include "desktop/dispatch/command_bodies.h"
#include "desktop/states/pdf_export_state.h"
#include "files/commands.h"

namespace lirn::desktop::commands {
namespace {

Answer unavailable(const CommandCall& call) {
  return std::unexpected(command_unavailable_error(call.command()));
}

}  // namespace

Answer read_workspace_tree(const CommandCall& call) {
  LIRN_DESKTOP_TRY(root, call.args().text("root"));
  return files::commands::read_workspace_tree(root);
}

Answer move_to_trash(const CommandCall& call) {
  LIRN_DESKTOP_TRY(path, call.args().text("path"));
  return files::commands::move_to_trash(path);
}

Answer reveal_in_finder(const CommandCall& call) {
  LIRN_DESKTOP_TRY(path, call.args().text("path"));
  return files::commands::reveal_in_finder(path);
}

Answer resolve_markdown_link(const CommandCall& call) {
  LIRN_DESKTOP_TRY(target_path, call.args().text("targetPath"));
  return files::commands::resolve_markdown_link(target_path);
}

Answer resolve_local_image(const CommandCall& call) {
  LIRN_DESKTOP_TRY(resource_root, call.args().text("resourceRoot"));
  LIRN_DESKTOP_TRY(target_path, call.args().text("targetPath"));
  return files::commands::resolve_local_image(resource_root, target_path);
}

Answer copy_text_to_clipboard(const CommandCall& call) {
  LIRN_DESKTOP_TRY(text, call.args().text("text"));
  return files::commands::copy_text_to_clipboard(text);
}

Answer get_default_markdown_app_status(const CommandCall&) {
  return files::commands::get_default_markdown_app_status();
}

Answer make_lirn_default_markdown_app(const CommandCall&) {
  return files::commands::make_lirn_default_markdown_app();
}

Answer export_pdf(const CommandCall& call) {
  LIRN_DESKTOP_TRY(state, call.state<PdfExportState>("state"));
  LIRN_DESKTOP_TRY(request, call.args().export_request("request"));
  return unavailable(call);
}

Answer choose_pdf_destination(const CommandCall& call) {
  LIRN_DESKTOP_TRY(window, call.window());
  LIRN_DESKTOP_TRY(folder, call.args().text("folder"));
  LIRN_DESKTOP_TRY(name, call.args().text("name"));
  return unavailable(call);
}

Answer pdf_export_job(const CommandCall& call) {
  LIRN_DESKTOP_TRY(state, call.state<PdfExportState>("state"));
  LIRN_DESKTOP_TRY(id, call.args().text("id"));
  return unavailable(call);
}

Answer pdf_export_ready(const CommandCall& call) {
  LIRN_DESKTOP_TRY(state, call.state<PdfExportState>("state"));
  LIRN_DESKTOP_TRY(id, call.args().text("id"));
  LIRN_DESKTOP_TRY(pages, call.args().optional_u32("pages"));
  LIRN_DESKTOP_TRY(error, call.args().optional_text("error"));
  return unavailable(call);
}

}  // namespace lirn::desktop::commands
