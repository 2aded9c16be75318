#pragma once

// The desktop services these commands need but may not reach themselves
// (only the framework talks to GTK and D-Bus). The framework installs them
// once at start-up; until then each command takes its fallback.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace lirn::files {

struct DesktopHooks {
  // Shows the item (absolute path) selected in the file manager, e.g. through
  // org.freedesktop.FileManager1.ShowItems. An error makes reveal fall back
  // to opening the parent folder.
  std::function<std::expected<void, std::string>(std::string_view path)> show_item;
  // Puts `text` on the system clipboard. Called on the main thread.
  std::function<std::expected<void, std::string>(std::string_view text)> copy_text;
};

// Replaces the installed hooks. Safe from any thread.
void set_desktop_hooks(DesktopHooks hooks);
// A copy of the installed hooks (empty functions when none were installed).
DesktopHooks desktop_hooks();

}  // namespace lirn::files
