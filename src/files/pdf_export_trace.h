#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace lirn::files {

// With LIRN_PDF_TRACE set (to anything but "0"), an export logs one line per
// step with the milliseconds since its start, so the time of an export can
// be split between the window, the page's layout and the print. Otherwise
// does nothing. One per export; marks come from any thread.
class PdfExportTrace {
 public:
  explicit PdfExportTrace(std::string id);
  void mark(std::string_view step) const;

 private:
  std::string id_;
  std::chrono::steady_clock::time_point start_;
};

bool pdf_trace_enabled();

}  // namespace lirn::files
