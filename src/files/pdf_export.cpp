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
  Registration(PrintHost& host, PdfExportState& state, std::string id, bool warm)
      : host_(host), state_(state), id_(std::move(id)), warm_(warm) {}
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
        if (succeeded_) {
          kept->busy = false;
          kept->warming = false;
        } else {
          kept.reset();
        }
        keep = succeeded_;
      }
    }
    state_.kept_changed.notify_all();
    if (!keep && host_.has_window(label_)) host_.destroy_window(label_);
  }

  // Picks the window for the job: the kept one when it is free, has the
  // paper and is still open (one still warming up is waited for); else a
  // new one, kept when none is kept (or the kept one is free but has the
  // other paper, which it makes way for). A warm-up only ever opens the
  // first kept window: `nothing_to_warm` when there is one or an export began.
  std::expected<void, std::string> open_window(Paper paper, std::chrono::milliseconds patience) {
    std::optional<std::string> reuse;
    std::optional<std::string> retire;
    std::string fresh = "pdf-export-" + id_;
    {
      std::unique_lock lock(state_.kept_mutex);
      auto& kept = state_.kept_window;
      if (warm_) {
        if (kept || state_.exports_begun) return std::unexpected(std::string(kNothingToWarm));
        kept = KeptPrintWindow{fresh, paper, true, true};
      } else {
        // The warm-up's window is about to be free: waiting for it costs
        // less than starting another.
        state_.kept_changed.wait_for(lock, patience, [&] { return !kept || !kept->warming; });
        if (kept && !kept->busy && kept->paper == paper) {
          kept->busy = true;
          reuse = kept->label;
        } else if (!kept || !kept->busy) {
          if (kept) retire = kept->label;
          kept = KeptPrintWindow{fresh, paper, true, false};
        }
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
      if (kept && kept->label == label_) kept = KeptPrintWindow{fresh, paper, true, false};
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
  bool warm_;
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

std::expected<ExportResult, PdfError> run_export(PrintHost& host, PdfExportState& state,
                                                 const ExportRequest& request, bool warm) {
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
  Registration registration(host, state, *id, warm);

  if (auto opened = registration.open_window(request.paper, state.timeouts.layout); !opened) {
    if (opened.error() == kNothingToWarm) return std::unexpected(std::move(opened).error());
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

}  // namespace

std::expected<ExportResult, PdfError> export_pdf(PrintHost& host, PdfExportState& state,
                                                 const ExportRequest& request) {
  state.exports_begun = true;
  return run_export(host, state, request, false);
}

std::string warm_up_note() {
  std::string note =
      "---\ntitle: Warm-up\ntags: [pdf]\n---\n# Warm-up\n\n"
      "Inline $a^2 + b^2$ and a block:\n\n$$\n\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}\n$$\n\n"
      "> A quote.\n\n- one\n- two\n\n1. first\n\n***\n\n";
  for (int section = 1; section <= 3; ++section) {
    note += "## Section " + std::to_string(section) + "\n\n";
    for (int k = 0; k < 3; ++k)
      note +=
          "A paragraph with **bold**, *emphasis*, `code` and a [link](https://example.invalid) "
          "-> that runs on across the text block, long enough to wrap over a few lines of the "
          "page and so be cut where a page ends.\n\n";
    note +=
        "```js\nconst section = " + std::to_string(section) + ";\nconsole.log(section);\n```\n\n";
    note += "| Item | Count | Note |\n| --- | ---: | --- |\n";
    for (int row = 1; row <= 14; ++row)
      note += "| Row " + std::to_string(row) + " | " + std::to_string(row * section) +
              " | well-known item |\n";
    note += "\n";
  }
  return note;
}

std::expected<void, std::string> warm_pdf_export(PrintHost& host, PdfExportState& state,
                                                 Paper paper, const fs::path& scratch) {
  if (state.exports_begun) return std::unexpected(std::string(kNothingToWarm));
  std::error_code ec;
  fs::create_directories(scratch, ec);
  if (ec) return std::unexpected("no scratch folder for the warm-up: " + ec.message());
  ExportRequest request{warm_up_note(), "Warm-up.md", "", paper,
                        (scratch / "warm-up.pdf").string()};
  auto result = run_export(host, state, request, true);
  fs::remove_all(scratch, ec);
  if (!result) return std::unexpected(std::move(result).error().message);
  return {};
}

}  // namespace lirn::files
