#include "files/pdf_export.h"

#include <memory>
#include <mutex>

#include "common/crypto/random.h"
#include "common/utf8.h"
#include "files/pdf_destination.h"

namespace lirn::files {
namespace fs = std::filesystem;

namespace {

// Removes the job's two entries, jobs first, and the print window, whatever
// the export's outcome.
class Registration {
 public:
  Registration(PrintHost& host, PdfExportState& state, std::string id)
      : host_(host), state_(state), id_(std::move(id)), label_("pdf-export-" + id_) {}
  ~Registration() {
    {
      std::lock_guard lock(state_.jobs_mutex);
      state_.jobs.erase(id_);
    }
    {
      std::lock_guard lock(state_.waiters_mutex);
      state_.layout_waiters.erase(id_);
    }
    if (host_.has_window(label_)) host_.destroy_window(label_);
  }
  const std::string& label() const { return label_; }

 private:
  PrintHost& host_;
  PdfExportState& state_;
  std::string id_;
  std::string label_;
};

std::expected<fs::path, std::string> settle_destination(PrintHost& host,
                                                        const ExportRequest& request) {
  if (request.destination) return fs::path(*request.destination);
  auto downloads = host.downloads_dir();
  if (!downloads) return std::unexpected(std::string(kNoDownloadsError));
  return default_pdf_destination(*downloads, pdf_file_stem(request.file_path));
}

}  // namespace

std::expected<ExportResult, std::string> export_pdf(PrintHost& host, PdfExportState& state,
                                                    const ExportRequest& request) {
  auto destination = settle_destination(host, request);
  if (!destination) return std::unexpected(std::move(destination).error());

  auto id = crypto::random_export_id();
  if (!id) return std::unexpected(std::move(id).error());

  // Proves the folder can be written without touching a file already at
  // the destination; removed again unless the export succeeds.
  auto part = PdfPartFile::create(*destination, *id);
  if (!part) return std::unexpected(std::move(part).error());

  std::promise<LayoutOutcome> layout_sender;
  auto layout = layout_sender.get_future();
  {
    std::lock_guard lock(state.jobs_mutex);
    state.jobs[*id] =
        ExportJob{request.markdown, request.file_path, request.workspace_path, request.paper};
  }
  {
    std::lock_guard lock(state.waiters_mutex);
    state.layout_waiters[*id] = std::move(layout_sender);
  }
  Registration registration(host, state, *id);

  if (auto opened =
          host.open_print_window(registration.label(), "/print?job=" + *id, request.paper);
      !opened) {
    return std::unexpected(std::string(kOpenWindowError) + opened.error());
  }

  if (layout.wait_for(state.timeouts.layout) != std::future_status::ready) {
    return std::unexpected(std::string(kLayoutTimeoutError));
  }
  LayoutOutcome pages;
  try {
    pages = layout.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string(kLayoutStoppedError));
  }
  if (!pages) return std::unexpected(std::move(pages).error());

  if (!host.has_window(registration.label()))
    return std::unexpected(std::string(kWindowClosedError));

  // Whichever answers first (the printer, or a hand-over that failed) takes
  // the sender; a print that is lost drops it, which closes the slot.
  struct PrintSlot {
    std::mutex mutex;
    std::optional<std::promise<bool>> sender;
  };
  auto slot = std::make_shared<PrintSlot>();
  slot->sender.emplace();
  auto printed = slot->sender->get_future();
  // Only the callback owns the slot: when the host drops every copy
  // uncalled, the promise goes with it and the wait below ends at once.
  auto send = [slot = std::move(slot)](bool written) {
    std::lock_guard lock(slot->mutex);
    if (!slot->sender) return;
    slot->sender->set_value(written);
    slot->sender.reset();
  };
  auto handed =
      host.print_to_pdf(registration.label(), part->path(), request.paper, std::move(send));
  if (!handed) return std::unexpected(std::move(handed).error());
  if (printed.wait_for(state.timeouts.print) != std::future_status::ready) {
    return std::unexpected(std::string(kPrintUnfinishedError));
  }
  bool written = false;
  try {
    written = printed.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string(kPrintUnfinishedError));
  }
  if (!written) return std::unexpected(std::string(kPrintFailedError));

  if (auto committed = part->commit(); !committed)
    return std::unexpected(std::move(committed).error());
  return ExportResult{utf8_lossy(destination->native()), *pages};
}

}  // namespace lirn::files
