/*
 * Fills the process-wide hook table with the shell's default handlers, leaving entries that are
 * already set, then installs the Agent Bridge hooks and the desktop calls for the file commands.
 */
#include "desktop/shell_behaviour.h"

#include "desktop/agent_bridge_hooks.h"
#include "desktop/app_menu.h"
#include "desktop/main_window.h"
#include "desktop/navigation_guard.h"
#include "desktop/quit_handshake.h"
#include "desktop/shell_hooks.h"
#include "files/desktop_hooks.h"
#include "framework/desktop_services.h"

namespace lirn::desktop {

void install_shell_behaviour() {
  auto& hooks = shell_hooks();
  if (!hooks.guard_navigation) hooks.guard_navigation = guard_navigation;
  if (!hooks.handle_window_event) hooks.handle_window_event = handle_window_event;
  if (!hooks.handle_run_event) hooks.handle_run_event = handle_run_event;
  if (!hooks.build_app_menu) hooks.build_app_menu = install_app_menu;
  install_agent_bridge_hooks();
  // Set without a test for earlier values, unlike the hooks above; reveal_in_finder and
  // copy_text_to_clipboard fetch these on each call.
  files::set_desktop_hooks({.show_item = framework::show_item_in_file_manager,
                            .copy_text = framework::copy_text_to_clipboard});
}

}  // namespace lirn::desktop
