/*
 * Gives the PDF export pipeline its hidden print windows. Export code calls the host from its own
 * thread; window work is posted to the main thread, and apart from destroying a window the caller
 * waits for the outcome. A window is found again by its label on each call, so one that has closed
 * in the meantime is reported as an error and no stale handle is kept. The result of a print
 * itself arrives later, through a callback.
 */
#include "desktop/pdf_print_host.h"

#include <cmath>
#include <cstdlib>
#include <future>
#include <string_view>

#include "common/json/writer.h"
#include "common/log.h"
#include "framework/paths.h"

namespace lirn::desktop {
namespace {

// Runs `fn` through the app's main-thread queue and waits for its result.
template <class F>
auto on_main(framework::AppHandle& app, F fn) -> decltype(fn()) {
  using R = decltype(fn());
  // std::promise can only be moved, so it is shared by pointer to keep the posted closure
  // copyable.
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  app.run_on_main([promise, fn = std::move(fn)]() mutable {
    if constexpr (std::is_void_v<R>) {
      fn();
      promise->set_value();
    } else {
      promise->set_value(fn());
    }
  });
  // Because the caller blocks here until the closure has run, the closures passed in may capture
  // the caller's locals by reference.
  return future.get();
}

// Letter maps to letter; any other value falls to A4.
framework::Paper framework_paper(files::Paper paper) {
  return paper == files::Paper::letter ? framework::Paper::letter : framework::Paper::a4;
}

}  // namespace

framework::WindowOptions print_window_options(const std::string& label, const std::string& url,
                                              files::Paper paper) {
  auto size = files::paper_size(paper);
  framework::WindowOptions options;
  options.label = label;
  options.url = url;
  options.title = "Lirn PDF export";
  // The window takes whole pixels, so the fractional page size is rounded to the nearest one, not
  // cut off.
  options.width = static_cast<int>(std::lround(size.window_width_px));
  options.height = static_cast<int>(std::lround(size.window_height_px));
  options.visible = false;
  options.decorations = false;
  options.resizable = false;
  options.focus = false;
  options.focusable = false;
  options.drag_drop = false;
  return options;
}

files::PdfExportTimeouts pdf_export_timeouts() {
  files::PdfExportTimeouts timeouts;
  const char* allowed = std::getenv("LIRN_ALLOW_AUTOMATION");
  const char* layout = std::getenv("LIRN_TEST_PDF_LAYOUT_TIMEOUT_MS");
  if (allowed && std::string_view(allowed) == "1" && layout) {
    char* end = nullptr;
    long ms = std::strtol(layout, &end, 10);
    // The whole text must be a positive decimal number. "250" sets 250 ms, while "250ms", "", "0"
    // and "-5" leave the default limit in place.
    if (end != layout && *end == '\0' && ms > 0) timeouts.layout = std::chrono::milliseconds(ms);
  }
  return timeouts;
}

std::optional<std::filesystem::path> AppPrintHost::downloads_dir() {
  return framework::download_dir();
}

std::expected<void, std::string> AppPrintHost::open_print_window(const std::string& label,
                                                                 const std::string& url,
                                                                 files::Paper paper) {
  auto options = print_window_options(label, url, paper);
  // A null window is taken to mean that the label is already in use, which is the error reported
  // below.
  bool built = on_main(app_, [&]() { return app_.create_window(options) != nullptr; });
  if (!built) return std::unexpected("a window labelled " + label + " already exists");
  return {};
}

// A handle can still be found for a window that is no longer alive, so both are checked.
bool AppPrintHost::has_window(const std::string& label) {
  return on_main(app_, [&]() {
    auto window = app_.window(label);
    return window && window->alive();
  });
}

std::expected<void, std::string> AppPrintHost::print_to_pdf(const std::string& label,
                                                            const std::filesystem::path& path,
                                                            files::Paper paper,
                                                            std::function<void(bool)> done) {
  // Success here means only that printing was started. `done` is called later with the print's
  // result, and it is not called at all when this returns the closed-window error.
  return on_main(app_, [&]() -> std::expected<void, std::string> {
    auto window = app_.window(label);
    if (!window || !window->alive()) return std::unexpected(std::string(files::kWindowClosedError));
    window->print_to_pdf(path.native(), framework_paper(paper),
                         [done = std::move(done)](std::expected<void, std::string> printed) {
                           if (!printed) log_line("PDF print failed: " + printed.error());
                           done(printed.has_value());
                         });
    return {};
  });
}

std::expected<void, std::string> AppPrintHost::send_print_job(const std::string& label,
                                                              const std::string& id) {
  // The payload is built on the calling thread, so the main thread only has to emit it. For the id
  // "7" it reads {"id":"7"}.
  auto w = json::Writer::compact();
  w.begin_object();
  w.key("id");
  w.string(id);
  w.end_object();
  std::string payload(w.bytes());
  return on_main(app_, [&]() -> std::expected<void, std::string> {
    auto window = app_.window(label);
    if (!window || !window->alive()) return std::unexpected(std::string(files::kWindowClosedError));
    window->emit(kPrintJobEvent, payload);
    return {};
  });
}

void AppPrintHost::destroy_window(const std::string& label) {
  // Nothing waits for this closure, so it must not lean on the caller: it copies the label and
  // captures the application, not the host, which may be a local that is gone by then.
  app_.run_on_main([&app = app_, label]() {
    if (auto window = app.window(label)) window->destroy();
  });
}

}  // namespace lirn::desktop
