#pragma once

#include <span>
#include <string_view>

#include "desktop/dispatch/command_call.h"

namespace lirn::desktop {

// The main thread only hands over what waits on sockets, processes, timers
// or files of unknown size: such commands are blocking or serial.
enum class RunMode {
  sync,      // in the dispatch, on the thread that delivered the call (main)
  async,     // a task on the shared runtime's workers
  blocking,  // a job on the runtime's blocking pool
  serial,    // a blocking job, one at a time with the other serial commands, in order
};

using CommandBody = Answer (*)(const CommandCall& call);

struct CommandEntry {
  std::string_view name;
  RunMode mode;
  CommandBody body;
  // Blocking commands: the prefix of "{prefix} task failed: {reason}".
  std::string_view task_prefix = {};
};

// The program's own commands, matched by their whole, case-sensitive name.
std::span<const CommandEntry> command_table();
const CommandEntry* find_command(std::string_view name);

}  // namespace lirn::desktop
