#pragma once

// export_pdf: settles the destination, registers the job, has a hidden print
// window lay the note out on the front end's print page, prints it to PDF
// and always tidies up. The first export's window is kept for the exports
// after it (the page takes each next job by an event); an export that
// finds it busy uses a window of its own, and one that fails closes the
// window it used. The window work goes through PrintHost, which the desktop
// implements over the application framework.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "files/pdf_destination.h"
#include "files/pdf_export_records.h"
#include "files/pdf_export_state.h"

namespace lirn::files {

inline constexpr std::string_view kNoDownloadsError = "Couldn't find the Downloads folder.";
inline constexpr std::string_view kLayoutStoppedError =
    "The export stopped before the note was laid out.";
inline constexpr std::string_view kLayoutTimeoutError = "The note took too long to lay out.";
inline constexpr std::string_view kWindowClosedError = "The print window closed early.";
inline constexpr std::string_view kPrintFailedError = "Couldn't print the note.";
inline constexpr std::string_view kPrintUnfinishedError = "Printing the note didn't finish.";
inline constexpr std::string_view kOpenWindowError = "Couldn't open the print window: ";
inline constexpr std::string_view kNothingToWarm = "An export has begun or a print window is open.";

// What the warm-up lays out and prints: about three pages holding each kind
// of block the print page draws with code of its own (front matter, lists,
// a quote, tables and paragraphs cut across a page break, highlighted code,
// math, a rule), so that each has run. No diagram: its renderer is large and
// seldom needed.
std::string warm_up_note();

// The window side of an export. Each call may block until the main thread
// has done the work; none is made while a PdfExportState lock is held.
class PrintHost {
 public:
  virtual ~PrintHost() = default;
  // The user's Downloads folder, when there is one.
  virtual std::optional<std::filesystem::path> downloads_dir() = 0;
  // Builds the hidden print window `label` on the app's page `url`, sized
  // for `paper`. Error: the framework's text.
  virtual std::expected<void, std::string> open_print_window(const std::string& label,
                                                             const std::string& url,
                                                             Paper paper) = 0;
  virtual bool has_window(const std::string& label) = 0;
  // Hands the print of window `label` to `path` over to the main thread;
  // `done(written)` is called once, later, unless the print is lost (then
  // `done` is dropped uncalled). Error: the hand-over failed.
  virtual std::expected<void, std::string> print_to_pdf(const std::string& label,
                                                        const std::filesystem::path& path,
                                                        Paper paper,
                                                        std::function<void(bool written)> done) = 0;
  // Asks the page of print window `label`, idle after its last job, to lay
  // out the job under `id`. Error: the window is gone.
  virtual std::expected<void, std::string> send_print_job(const std::string& label,
                                                          const std::string& id) = 0;
  // Posts the window's destruction; does not wait.
  virtual void destroy_window(const std::string& label) = 0;
};

std::expected<ExportResult, PdfError> export_pdf(PrintHost& host, PdfExportState& state,
                                                 const ExportRequest& request);

// Opens the print window the first export would open, and has it lay out
// and print the warm-up note (into `scratch`, removed afterwards), so that
// the first export finds the web process started, the print page's code
// loaded and run once, its fonts and the printer ready. Keeps the window
// for the exports. Does nothing (kNothingToWarm) once an export has begun
// or a window is kept; an export that comes meanwhile waits for it.
std::expected<void, std::string> warm_pdf_export(PrintHost& host, PdfExportState& state,
                                                 Paper paper, const std::filesystem::path& scratch);

}  // namespace lirn::files
