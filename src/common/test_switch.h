#pragma once

namespace lirn {

// Whole-program tests turn on a few extra log lines with variables set to
// "1". Honoured only when the program runs for automation
// (LIRN_ALLOW_AUTOMATION=1), so a user's environment never changes what it
// logs. Safe from any thread.
bool test_switch_on(const char* name);

}  // namespace lirn
