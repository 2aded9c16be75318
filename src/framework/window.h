#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lirn::framework {

enum class Theme { light, dark };

enum class Paper { a4, letter };

struct LogicalSize {
  int width = 0;
  int height = 0;
};

struct LogicalPosition {
  int x = 0;
  int y = 0;
};

// What a new window is made of. The defaults are the ones of a plain
// framework window; the configuration's "main" template and print windows
// set their own.
struct WindowOptions {
  std::string label;
  std::string url = "index.html";  // relative to the app origin, or absolute
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool visible = true;
  bool decorations = true;
  bool resizable = true;
  bool focus = true;      // take focus when shown
  bool focusable = true;  // the web view may take keyboard focus at all
  bool zoom_hotkeys = false;
  bool drag_drop = true;
};

// A window of the application, found by its label. Every member must be
// called on the main thread. A handle outlives its window: once the window
// is destroyed queries answer false/empty and operations do nothing.
class Window {
 public:
  virtual ~Window() = default;

  virtual std::string label() const = 0;
  virtual bool alive() const = 0;

  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void set_focus() = 0;  // present and focus
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void close() = 0;    // as the user's close: raises CloseRequested
  virtual void destroy() = 0;  // no CloseRequested
  virtual void set_title(std::string title) = 0;
  virtual void set_fullscreen(bool fullscreen) = 0;
  virtual void start_dragging() = 0;

  virtual bool is_visible() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual double scale_factor() const = 0;
  virtual LogicalSize inner_size() const = 0;
  // Not knowable on every display server; (0, 0) when it is not.
  virtual LogicalPosition outer_position() const = 0;
  virtual std::string title() const = 0;

  // Loads `url` (absolute, or a path on the app origin) in the web view.
  virtual void navigate(std::string url) = 0;
  virtual std::string url() const = 0;

  // The window's stored theme (what `plugin:window|theme` answers). GTK's
  // theme is global, so this only records the choice; none = follow system.
  virtual std::expected<void, std::string> set_theme(std::optional<Theme> theme) = 0;
  virtual std::optional<Theme> theme() const = 0;

  // Delivers an event to this window's page listeners. `payload_json` is a
  // compact JSON text ("null" when empty).
  virtual void emit(std::string_view event, std::string_view payload_json) = 0;

  // Runs script in the page (fire and forget).
  virtual void evaluate_script(std::string script) = 0;

  // Prints the page to a PDF file at `path` without any dialog: zero
  // margins, backgrounds on, no header or footer. Works for windows that
  // were never shown. `done` runs once on the main thread.
  using PrintDone = std::function<void(std::expected<void, std::string>)>;
  virtual void print_to_pdf(std::string path, Paper paper, PrintDone done) {
    (void)path;
    (void)paper;
    done(std::unexpected(std::string("printing is not available")));
  }
};

}  // namespace lirn::framework
