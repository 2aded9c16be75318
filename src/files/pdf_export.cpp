#include "files/pdf_export.h"

#include <memory>
#include <mutex>

#include "common/crypto/random.h"
#include "common/utf8.h"
#include "files/pdf_destination.h"
#include "files/pdf_export_trace.h"

namespace lirn::files {
namespace fs = std::filesystem;

namespace {

// Removes the job's two entries, jobs first, whatever the export's outcome.
// The print window goes too, unless it is the kept one and the export
// succeeded: then it is only freed for the next export.
class Registration {
 public:
  Registration(PrintHost& host, PdfExportState& state, std::string id)
      : host_(host), state_(state), id_(std::move(id)) {}
  ~Registration() {
    {
      std::lock_guard lock(state_.jobs_mutex);
      state_.jobs.erase(id_);
    }
    {
      std::lock_guard lock(state_.waiters_mutex);
      state_.layout_waiters.erase(id_);
    }
    if (label_.empty()) return;
    bool keep = false;
    {
      std::lock_guard lock(state_.kept_mutex);
      auto& kept = state_.kept_window;
      if (kept && kept->label == label_) {
        if (succeeded_)
          kept->busy = false;
        else
          kept.reset();
        keep = succeeded_;
      }
    }
    if (!keep && host_.has_window(label_)) host_.destroy_window(label_);
  }

  // Picks the window for the job: the kept one when it is free, has the
  // paper and is still open; else a new one, kept when none is kept (or
  // the kept one is free but has the other paper, which it makes way for).
  std::expected<void, std::string> open_window(Paper paper) {
    std::optional<std::string> reuse;
    std::optional<std::string> retire;
    std::string fresh = "pdf-export-" + id_;
    {
      std::lock_guard lock(state_.kept_mutex);
      auto& kept = state_.kept_window;
      if (kept && !kept->busy && kept->paper == paper) {
        kept->busy = true;
        reuse = kept->label;
      } else if (!kept || !kept->busy) {
        if (kept) retire = kept->label;
        kept = KeptPrintWindow{fresh, paper, true};
      }
    }
    if (retire && host_.has_window(*retire)) host_.destroy_window(*retire);
    if (reuse) {
      label_ = *reuse;
      if (host_.has_window(label_) && host_.send_print_job(label_, id_)) return {};
      // Gone since, or deaf: a new window takes its place.
      if (host_.has_window(label_)) host_.destroy_window(label_);
      std::lock_guard lock(state_.kept_mutex);
      auto& kept = state_.kept_window;
      if (kept && kept->label == label_) kept = KeptPrintWindow{fresh, paper, true};
    }
    label_ = fresh;
    return host_.open_print_window(label_, "/print?job=" + id_, paper);
  }

  const std::string& label() const { return label_; }
  void succeeded() { succeeded_ = true; }

 private:
  PrintHost& host_;
  PdfExportState& state_;
  std::string id_;
  std::string label_;
  bool succeeded_ = false;
};

std::expected<fs::path, std::string> settle_destination(PrintHost& host,
                                                        const ExportRequest& request) {
  if (request.destination) return fs::path(*request.destination);
  auto downloads = host.downloads_dir();
  if (!downloads) return std::unexpected(std::string(kNoDownloadsError));
  return default_pdf_destination(*downloads, pdf_file_stem(request.file_path));
}

}  // namespace

std::expected<ExportResult, PdfError> export_pdf(PrintHost& host, PdfExportState& state,
                                                 const ExportRequest& request) {
  auto destination = settle_destination(host, request);
  if (!destination) return std::unexpected(std::move(destination).error());

  auto id = crypto::random_export_id();
  if (!id) return std::unexpected(std::move(id).error());
  PdfExportTrace trace(*id);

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

  if (auto opened = registration.open_window(request.paper); !opened) {
    return std::unexpected(std::string(kOpenWindowError) + opened.error());
  }
  trace.mark("window asked");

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
  trace.mark("laid out");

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
  trace.mark("print started");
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
  trace.mark("printed");

  if (auto committed = part->commit(); !committed)
    return std::unexpected(std::move(committed).error());
  registration.succeeded();
  trace.mark("committed");
  return ExportResult{utf8_lossy(destination->native()), *pages};
}

}  // namespace lirn::files
