#pragma once

#include "framework/ipc.h"

namespace lirn::desktop {

// The handler of the program's own IPC commands: false (unanswered) for a
// name it does not know, else true, with the call answered exactly once:
// sync commands before it returns, the others by their task. A body that
// throws is answered with an error; nothing leaves a call unanswered.
bool invoke_handler(const framework::Invocation& call, const framework::Reply& reply);

struct CommandEntry;
// Runs one table entry in its mode and answers the call.
void dispatch_entry(const CommandEntry& entry, const framework::Invocation& call,
                    const framework::Reply& reply);

}  // namespace lirn::desktop
