#pragma once

namespace lirn::desktop {

// The entry of lirn-desktop. When any argument (the program path included)
// is exactly "--start-bridge-helper", starts the bridge helper detached and
// answers 0 without building the application; otherwise runs the
// application and never returns.
int main_entry(int argc, char** argv);

}  // namespace lirn::desktop
