#pragma once

namespace lirn::desktop {

// Builds the application (single instance, plugins, the nine states,
// handlers, setup, the generated context on its own thread) and runs it.
// Does not return: the process ends with the application's exit code once
// the exit path has finished, without running static destructors (detached
// threads may still hold the application and its states).
[[noreturn]] void run(int argc, char** argv);

}  // namespace lirn::desktop
