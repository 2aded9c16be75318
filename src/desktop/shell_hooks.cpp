#include "desktop/shell_hooks.h"

namespace lirn::desktop {

ShellHooks& shell_hooks() {
  static auto* hooks = new ShellHooks();  // process lifetime
  return *hooks;
}

}  // namespace lirn::desktop
