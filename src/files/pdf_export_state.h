#pragma once

// The table of running PDF exports: the job each print page fetches and the
// one-shot slot through which it answers its layout; and the print window
// kept between exports. Each behind its own mutex; no code holds two of
// these locks at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "files/pdf_export_records.h"

namespace lirn::files {

// A page count, or the print page's error text.
using LayoutOutcome = std::expected<std::uint32_t, std::string>;

inline constexpr std::string_view kNoJobError = "No export is waiting for this window.";
inline constexpr std::string_view kNoPagesError = "The note laid out no pages.";

struct PdfExportTimeouts {
  std::chrono::milliseconds layout{45'000};
  std::chrono::milliseconds print{60'000};
};

// The print window an export left open for the next one, so that one skips
// the web process's and the page's start. `busy` while an export uses it;
// `warming` while the warm-up that opened it runs (exports wait for it).
struct KeptPrintWindow {
  std::string label;
  Paper paper = Paper::a4;
  bool busy = false;
  bool warming = false;
};

struct PdfExportState {
  PdfExportState() = default;
  explicit PdfExportState(PdfExportTimeouts limits) : timeouts(limits) {}

  std::mutex jobs_mutex;
  std::map<std::string, ExportJob> jobs;
  std::mutex waiters_mutex;
  // Dropping a promise unanswered closes its slot: the export learns that
  // the layout will never come.
  std::map<std::string, std::promise<LayoutOutcome>> layout_waiters;
  std::mutex kept_mutex;
  std::optional<KeptPrintWindow> kept_window;
  // Signalled, under kept_mutex, whenever the kept window is freed or given up.
  std::condition_variable kept_changed;
  // Set by the first export: from then on nothing is warmed.
  std::atomic<bool> exports_begun{false};
  const PdfExportTimeouts timeouts;
};

// pdf_export_job: a copy of the job under `id` (it stays in the table), or
// "No export is waiting for this window.".
std::expected<ExportJob, std::string> take_pdf_export_job(PdfExportState& state,
                                                          const std::string& id);

// pdf_export_ready: completes the waiting export under `id` with `error`
// when given, else with `pages` (0 included), else with "The note laid out
// no pages.". An id with no waiter (unknown, answered before, or ended)
// changes nothing.
void finish_pdf_export_layout(PdfExportState& state, const std::string& id,
                              std::optional<std::uint32_t> pages, std::optional<std::string> error);

}  // namespace lirn::files
