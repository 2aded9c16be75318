#pragma once

// Scheduling of the calling thread.

namespace lirn::platform {

// Makes the calling thread yield the processor and the disk to every other
// thread of the program: it runs at the lowest CPU priority short of idle
// (nice 10) and in the idle I/O class. An unprivileged thread cannot take
// this back, so it is for threads that only ever do background work.
// Failures are ignored: the thread then runs as before.
void lower_current_thread_priority();

}  // namespace lirn::platform
