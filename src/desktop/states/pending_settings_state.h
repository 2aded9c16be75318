#pragma once

#include <mutex>

namespace lirn::desktop {

// Set when Settings was chosen from the menu while no window could show it.
struct PendingSettingsState {
  std::mutex mutex;
  bool requested = false;
};

}  // namespace lirn::desktop
