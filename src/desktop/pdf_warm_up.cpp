/*
 * Opens and warms a print window in the background some time after start-up. A timer waits out the
 * delay and then spawns the work on the application's runtime, where a temporary print host runs
 * the export pipeline's warm-up. The paper is guessed from the language variables of the process.
 * A failure is only logged, as the warm-up is an optional head start.
 */
#include "desktop/pdf_warm_up.h"

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "common/log.h"
#include "common/timer_thread.h"
#include "desktop/pdf_print_host.h"
#include "files/pdf_export.h"

namespace lirn::desktop {
namespace {

// Outside automation the answer is yes and LIRN_TEST_PDF_WARM is not looked at.
bool warm_up_allowed() {
  const char* automation = std::getenv("LIRN_ALLOW_AUTOMATION");
  if (!automation || std::string_view(automation) != "1") return true;
  const char* asked = std::getenv("LIRN_TEST_PDF_WARM");
  return asked && std::string_view(asked) == "1";
}

// The language the web view reports to its pages comes from the same
// variables, in this order.
std::string_view process_language() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty is passed over like an unset one.
    if (value && *value) {
      std::string_view v(value);
      // LANGUAGE may hold a list of preferences: "de_DE:en_US" gives "de_DE". The view points into
      // the environment, so it is to be used before anything changes that.
      return v.substr(0, v.find(':'));
    }
  }
  return {};
}

}  // namespace

files::Paper paper_for_language(std::string_view tag) {
  // "en_US.UTF-8" is cut to "en_US", the region is "US" and the paper Letter. "C" has no separator
  // and gives A4.
  tag = tag.substr(0, tag.find_first_of(".@"));
  auto cut = tag.find_first_of("-_");
  if (cut == std::string_view::npos) return files::Paper::a4;
  std::string region(tag.substr(cut + 1));
  // Only the part right after the language counts: "zh-Hant-TW" is compared as "HANT" and gives
  // A4.
  region = region.substr(0, region.find_first_of("-_"));
  for (char& c : region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* letter : {"US", "CA", "MX", "PH"}) {
    if (region == letter) return files::Paper::letter;
  }
  return files::Paper::a4;
}

void schedule_pdf_warm_up(framework::AppHandle& app, std::chrono::milliseconds delay) {
  static std::once_flag once;
  // A run in which warming is not allowed uses up the one call too, so later calls do nothing.
  std::call_once(once, [&app, delay] {
    if (!warm_up_allowed()) return;
    // Lives as long as the process, as the app it reaches does.
    static auto* timer = new TimerThread();
    auto* app_ptr = &app;
    try {
      timer->once(delay, [app_ptr] {
        // The warm-up blocks while it waits for the main thread, so it is moved off the timer's
        // thread.
        app_ptr->runtime().spawn([app_ptr] {
          auto* state = app_ptr->states().try_get<files::PdfExportState>();
          if (state == nullptr) return;
          AppPrintHost host(*app_ptr);
          std::error_code ec;
          auto tmp = std::filesystem::temp_directory_path(ec);
          if (ec) tmp = "/tmp";
          // The process id keeps two running copies apart: process 4321 uses
          // "lirn-pdf-warm-up-4321".
          auto scratch = tmp / ("lirn-pdf-warm-up-" + std::to_string(::getpid()));
          auto warmed =
              files::warm_pdf_export(host, *state, paper_for_language(process_language()), scratch);
          // Having nothing to warm is an expected answer, so it leaves no line in the log.
          if (!warmed && warmed.error() != files::kNothingToWarm)
            log_line("PDF warm-up failed: " + warmed.error());
        });
      });
    } catch (const std::system_error& e) {
      log_line(std::string("PDF warm-up not scheduled: ") + e.what());
    }
  });
}

}  // namespace lirn::desktop
