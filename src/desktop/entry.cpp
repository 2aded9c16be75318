/*
 * Scans all arguments, skipping null entries, before `run` is reached, so the helper flag works in
 * any position and ahead of application set-up.
 */
#include "desktop/entry.h"

#include <string_view>

#include "bridge/setup/helper_lookup.h"
#include "desktop/run.h"

namespace lirn::desktop {

int main_entry(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (argv[i] != nullptr && std::string_view(argv[i]) == "--start-bridge-helper") {
      bridge::setup::start_bridge_helper_detached();
      return 0;
    }
  }
  run(argc, argv);
}

}  // namespace lirn::desktop
