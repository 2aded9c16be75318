/*
 * Logs the elapsed time of export steps, measured on the steady clock so that changes to the wall
 * time do not distort it.
 */
#include "files/pdf_export_trace.h"

#include <fmt/format.h>

#include <cstdlib>

#include "common/log.h"

namespace lirn::files {

bool pdf_trace_enabled() {
  // The environment is read once, on the first call; changing the variable later has no effect in
  // this process.
  static const bool on = [] {
    const char* value = std::getenv("LIRN_PDF_TRACE");
    return value != nullptr && *value != '\0' && std::string_view(value) != "0";
  }();
  return on;
}

PdfExportTrace::PdfExportTrace(std::string id)
    : id_(std::move(id)), start_(std::chrono::steady_clock::now()) {}

void PdfExportTrace::mark(std::string_view step) const {
  if (!pdf_trace_enabled()) return;
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
  log_line(fmt::format("pdf trace {} {}: {:.1f} ms", id_.substr(0, 8), step, ms));
}

}  // namespace lirn::files
