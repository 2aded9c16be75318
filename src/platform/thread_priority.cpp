#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lirn::platform {
namespace {

// From linux/ioprio.h, which glibc does not wrap.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassIdle = 3;
constexpr int kIoprioClassShift = 13;

}  // namespace

void lower_current_thread_priority() {
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  // On Linux a thread id names one thread for both calls.
  (void)::setpriority(PRIO_PROCESS, tid, 10);
  (void)::syscall(SYS_ioprio_set, kIoprioWhoProcess, static_cast<int>(tid),
                  kIoprioClassIdle << kIoprioClassShift);
}

}  // namespace lirn::platform
