#pragma once

// The first PDF export of a session would otherwise pay for its print
// window: the web process's start, the print page's code and fonts, the
// printer. Once the main window is shown, that window is opened and warmed
// at leisure, and kept for the exports.

#include <chrono>
#include <string_view>

#include "files/pdf_export_records.h"
#include "framework/ipc.h"

namespace lirn::desktop {

// Schedules the warm-up `delay` from now, once per program run (the first
// call wins). A test run of the program (automation allowed) warms only with
// LIRN_TEST_PDF_WARM=1, so tests count the windows they open themselves.
void schedule_pdf_warm_up(framework::AppHandle& app, std::chrono::milliseconds delay);

// Once the main page has drawn its first frame: soon after, so the window
// is ready well before a user's first export, yet behind that frame.
inline constexpr std::chrono::milliseconds kWarmUpAfterPaint{300};
// When the page never reported (the native deadline revealed the window).
inline constexpr std::chrono::milliseconds kWarmUpAfterDeadline{2000};

// The paper the front end picks for a language tag such as "en_US.UTF-8"
// or "fr-CA": Letter for the regions US, CA, MX and PH, else A4.
files::Paper paper_for_language(std::string_view tag);

}  // namespace lirn::desktop
