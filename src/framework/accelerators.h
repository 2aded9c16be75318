#pragma once
// Key accelerators bound on the windows' web views, for a menu model that is
// not attached as a menu bar: a pressed accelerator reports its item id and
// the key does not reach the page.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ipc.h"

namespace lirn::framework {

struct Accelerator {
  std::string keys;  // "CmdOrCtrl+Shift+N"
  std::string id;    // what the handler receives
};

using AcceleratorHandler = std::function<void(AppHandle& app, std::string_view id)>;

// The GTK trigger text of an accelerator ("<Control><Shift>n"), or none for
// a key this layer does not know.
std::optional<std::string> gtk_trigger_text(std::string_view keys);

// Replaces the bindings of every open window. Windows opened later get them
// from apply_window_accelerators. Main thread only.
void set_window_accelerators(AppHandle& app, std::vector<Accelerator> accelerators,
                             AcceleratorHandler handler);
// Binds the current set on one window (again: the old bindings go).
void apply_window_accelerators(AppHandle& app, std::string_view label);

}  // namespace lirn::framework
