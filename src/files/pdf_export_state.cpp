/*
 * Hands a print page its job and passes the page's layout answer to the export waiting on the
 * matching future, with both tables keyed by the export id.
 */
#include "files/pdf_export_state.h"

namespace lirn::files {

std::expected<ExportJob, std::string> take_pdf_export_job(PdfExportState& state,
                                                          const std::string& id) {
  std::lock_guard lock(state.jobs_mutex);
  auto found = state.jobs.find(id);
  if (found == state.jobs.end()) return std::unexpected(std::string(kNoJobError));
  return found->second;
}

void finish_pdf_export_layout(PdfExportState& state, const std::string& id,
                              std::optional<std::uint32_t> pages,
                              std::optional<std::string> error) {
  // The promise is moved out and its entry erased under the lock, then answered after unlocking. A
  // second answer for the same id finds no entry, where a repeated set_value would throw.
  std::promise<LayoutOutcome> slot;
  {
    std::lock_guard lock(state.waiters_mutex);
    auto found = state.layout_waiters.find(id);
    if (found == state.layout_waiters.end()) return;
    slot = std::move(found->second);
    state.layout_waiters.erase(found);
  }
  if (error) {
    slot.set_value(std::unexpected(std::move(*error)));
  } else if (pages) {
    slot.set_value(*pages);
  } else {
    slot.set_value(std::unexpected(std::string(kNoPagesError)));
  }
}

}  // namespace lirn::files
