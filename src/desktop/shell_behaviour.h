#pragma once

namespace lirn::desktop {

// Fills the shell's own hooks (navigation guard, window and run events, the
// menu model, session restore) where nothing else installed them.
void install_shell_behaviour();

}  // namespace lirn::desktop
