#pragma once

#include "common/synchronized.h"

namespace lirn::desktop {

// Set when Settings was chosen from the menu while no window could show it.
struct PendingSettingsState {
  Synchronized<bool> requested;
};

}  // namespace lirn::desktop
