#pragma once

#include <string>

#include "framework/app.h"

namespace lirn::desktop {

struct SnapLayoutConfig {
  std::string debug_color = "rgba(196, 42, 28, 0.42)";
  int padding_left = 0;
  int padding_right = 0;
  int padding_top = 0;
  int padding_bottom = 0;
  int padding_all = 0;
  bool debug_display = false;
  bool pointer_cursor = false;
  std::string button_id;
};

// The snap-layout plugin. The system snap-layouts flyout has no counterpart
// here, so the plugin takes the form it has where that flyout is missing: no
// page script and the one command `fallback_update_snap_bounds`, which checks
// its four integer arguments and answers null.
framework::Plugin build_snap_layout_plugin(SnapLayoutConfig config);

}  // namespace lirn::desktop
