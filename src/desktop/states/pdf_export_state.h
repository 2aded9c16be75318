#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace lirn::desktop {

// Export jobs waiting for their print window, keyed by the job number as text.
// The export pipeline owns the job records and grows this state.
struct PdfExportJob;
struct PdfExportWaiter;

struct PdfExportState {
  std::mutex jobs_mutex;
  std::map<std::string, std::shared_ptr<PdfExportJob>> jobs;
  std::mutex waiters_mutex;
  std::map<std::string, std::shared_ptr<PdfExportWaiter>> waiters;
  std::atomic<std::uint64_t> next_job{0};
};

}  // namespace lirn::desktop
