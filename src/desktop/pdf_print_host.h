#pragma once

// The export pipeline's window side, over the application framework: print
// windows are built, printed and destroyed on the main thread.

#include "files/pdf_export.h"
#include "framework/ipc.h"

namespace lirn::desktop {

class AppPrintHost final : public files::PrintHost {
 public:
  explicit AppPrintHost(framework::AppHandle& app) : app_(app) {}

  std::optional<std::filesystem::path> downloads_dir() override;
  std::expected<void, std::string> open_print_window(const std::string& label,
                                                     const std::string& url,
                                                     files::Paper paper) override;
  bool has_window(const std::string& label) override;
  std::expected<void, std::string> print_to_pdf(const std::string& label,
                                                const std::filesystem::path& path,
                                                files::Paper paper,
                                                std::function<void(bool)> done) override;
  std::expected<void, std::string> send_print_job(const std::string& label,
                                                  const std::string& id) override;
  void destroy_window(const std::string& label) override;

 private:
  framework::AppHandle& app_;
};

// The event that hands a kept print window's page its next job: {"id"}.
inline constexpr std::string_view kPrintJobEvent = "lirn://print-job";

// The print window's attributes: hidden (it is never shown; a hidden page
// runs timers but no animation frames), undecorated, fixed size, never
// focused, titled "Lirn PDF export".
framework::WindowOptions print_window_options(const std::string& label, const std::string& url,
                                              files::Paper paper);

// The export time limits; a test run of the program (automation allowed)
// may shorten the layout wait with LIRN_TEST_PDF_LAYOUT_TIMEOUT_MS.
files::PdfExportTimeouts pdf_export_timeouts();

}  // namespace lirn::desktop
