#pragma once
// Files dragged in from other programs. WebKitGTK gives the page only file
// names, so a drop target on the web view's parent (capture phase, preloaded
// so enter already has the paths) reports enter, over, drop and leave to the
// page as the event "lirn://drag-drop", with positions in physical pixels.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace lirn::framework {

inline constexpr std::string_view kDragDropEvent = "lirn://drag-drop";

// {"type":…,"paths":[…],"position":{"x":…,"y":…}}; "leave" has neither.
std::string drag_drop_payload(std::string_view type, const std::vector<std::string>& paths,
                              double x, double y, double scale);

struct FileDropSink {
  std::function<void(std::string_view payload_json)> emit;
  std::function<double()> scale_factor;
};

// Adds the drop target to `widget` (the web view's parent); positions are
// reported in `view`'s coordinates. It lives as long as the widget.
void install_file_drop(GtkWidget* widget, GtkWidget* view, FileDropSink sink);

}  // namespace lirn::framework
