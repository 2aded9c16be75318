// File, default-app and PDF export commands: the dispatcher reads their
// arguments; the bodies belong to the file operations.
#include <future>
#include <memory>
#include <optional>

#include "common/json/writer.h"
#include "common/log.h"
#include "common/utf8.h"
#include "desktop/asset_access.h"
#include "desktop/dispatch/command_bodies.h"
#include "desktop/pdf_print_host.h"
#include "desktop/states/pdf_export_state.h"
#include "files/commands.h"
#include "files/pdf_export.h"
#include "files/pdf_export_trace.h"

namespace lirn::desktop::commands {
namespace {

// The JSON text answered when a command has no value to give.
constexpr std::string_view kNull = "null";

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

// `resourceRoot` is read first, so when neither argument can be read the error is about that one.
Answer resolve_local_image(const CommandCall& call) {
  LIRN_DESKTOP_TRY(resource_root, call.args().text("resourceRoot"));
  LIRN_DESKTOP_TRY(target_path, call.args().text("targetPath"));
  return files::commands::resolve_local_image(resource_root, target_path);
}

// Answers the canonical root that was allowed, as a JSON string. The call below must stay
// qualified with desktop::, since the plain name would find this command itself.
Answer allow_document_assets(const CommandCall& call) {
  LIRN_DESKTOP_TRY(document_path, call.args().text("documentPath"));
  LIRN_DESKTOP_TRY(workspace_path, call.args().optional_text("workspacePath"));
  auto* roots = call.app().asset_roots();
  if (roots == nullptr) return std::unexpected(std::string("Local images are unavailable here"));
  std::optional<std::string_view> workspace;
  // Only a path that was sent becomes a view; it points into `workspace_path`, which lives until
  // this body returns.
  if (workspace_path) workspace = *workspace_path;
  auto allowed = desktop::allow_document_assets(*roots, document_path, workspace);
  if (!allowed) return std::unexpected(std::move(allowed).error());
  auto w = json::Writer::compact();
  // Linux paths may hold any bytes but JSON text must be valid UTF-8, hence the conversion before
  // writing.
  w.string(utf8_lossy(*allowed));
  return std::string(w.bytes());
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

// Runs the whole export on a runtime worker: it allows the image folder, then the pipeline prints
// through the host. The page's side goes through pdf_export_job and pdf_export_ready, which work
// on the same PdfExportState and name the job by its id.
Answer export_pdf(const CommandCall& call) {
  LIRN_DESKTOP_TRY(state, call.state<PdfExportState>("state"));
  LIRN_DESKTOP_TRY(request, call.args().export_request("request"));
  // The print page's images load through the asset scheme: from the
  // workspace, or from the folder of a note opened on its own.
  if (auto* roots = call.app().asset_roots()) {
    // For example, an empty workspace path with the file "/n/a.md" asks for the note's own folder,
    // "/n".
    auto allowed = request.workspace_path.empty()
                       ? desktop::allow_document_assets(*roots, request.file_path, std::nullopt)
                       : desktop::allow_workspace_assets(*roots, request.workspace_path);
    // A refused folder affects only which images may load, so it is logged and the export goes on.
    if (!allowed) log_line(allowed.error());
  }
  AppPrintHost host(call.app());
  auto result = files::export_pdf(host, *state, request);
  if (!result) {
    // The page offers another folder for a folder that cannot take the file.
    auto& e = result.error();
    // Only this kind reaches the page as a kind with a message; other failures reject with the
    // text alone.
    if (e.kind == files::PdfErrorKind::folder)
      return std::unexpected(CommandError("folder", std::move(e.message)));
    return std::unexpected(CommandError(std::move(e.message)));
  }
  return files::export_result_json(*result);
}

// Shows the save panel from the main thread and waits for its answer here. The command must not
// run on the main thread, because the wait would then block the thread that has to show the panel.
// Answers the chosen path as a JSON string, or null when the panel reports no path.
Answer choose_pdf_destination(const CommandCall& call) {
  // The window itself is not used further; the lookup ends the command before a panel is requested
  // if the calling window is gone.
  LIRN_DESKTOP_TRY(window, call.window());
  LIRN_DESKTOP_TRY(folder, call.args().text("folder"));
  LIRN_DESKTOP_TRY(name, call.args().text("name"));
  // Only the panel's callback owns the sender: a panel that ends without
  // answering drops it, which ends the wait below.
  auto sender = std::make_shared<std::promise<std::optional<std::string>>>();
  // Taken before `sender` is moved into the task below, which leaves this pointer empty.
  auto answer = sender->get_future();
  framework::SavePanelRequest panel{call.window_label(), folder, name, "PDF", {"pdf"}};
  auto& app = call.app();
  // The task is mutable so that `sender` can be moved on into the panel's callback. A copy left in
  // the task would keep the promise alive as long as the task itself.
  app.run_on_main([&app, panel = std::move(panel), sender = std::move(sender)]() mutable {
    app.show_save_panel(panel, [sender = std::move(sender)](std::optional<std::string> path) {
      sender->set_value(std::move(path));
    });
  });
  std::optional<std::string> chosen;
  try {
    // When the last sender goes without a value, the promise is broken and get() throws
    // future_error instead of waiting on.
    chosen = answer.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string("The save panel closed without an answer."));
  }
  if (!chosen) return std::string(kNull);
  auto w = json::Writer::compact();
  w.string(utf8_lossy(*chosen));
  return std::string(w.bytes());
}

// Gives the page the job it is to lay out; an id that yields no job ends in the error of
// take_pdf_export_job.
Answer pdf_export_job(const CommandCall& call) {
  LIRN_DESKTOP_TRY(state, call.state<PdfExportState>("state"));
  LIRN_DESKTOP_TRY(id, call.args().text("id"));
  auto job = files::take_pdf_export_job(*state, id);
  if (!job) return std::unexpected(std::move(job).error());
  return files::export_job_json(*job);
}

// Passes the page's layout result for job `id` to the export state. The page count and the error
// text are both optional on the wire and go on as they came.
Answer pdf_export_ready(const CommandCall& call) {
  LIRN_DESKTOP_TRY(state, call.state<PdfExportState>("state"));
  LIRN_DESKTOP_TRY(id, call.args().text("id"));
  LIRN_DESKTOP_TRY(pages, call.args().optional_u32("pages"));
  LIRN_DESKTOP_TRY(error, call.args().optional_text("error"));
  // A traced export's page sends its step times along (ms since it began).
  if (files::pdf_trace_enabled()) {
    LIRN_DESKTOP_TRY(steps, call.args().optional_text("trace"));
    // Eight characters of the id mark the export in the log; substr keeps a shorter id whole.
    if (steps) log_line("pdf layout trace " + id.substr(0, 8) + ": " + *steps);
  }
  files::finish_pdf_export_layout(*state, id, pages, std::move(error));
  return std::string(kNull);
}

}  // namespace lirn::desktop::commands
