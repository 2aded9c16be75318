/*
 * Keeps one process-wide set of hooks behind a mutex; readers leave with a copy, so a hook can run
 * without holding the lock.
 */
#include "files/desktop_hooks.h"

#include <mutex>

namespace lirn::files {
namespace {

std::mutex& hooks_mutex() {
  static std::mutex m;
  return m;
}

DesktopHooks& installed() {
  static DesktopHooks hooks;
  return hooks;
}

}  // namespace

void set_desktop_hooks(DesktopHooks hooks) {
  std::lock_guard lock(hooks_mutex());
  installed() = std::move(hooks);
}

DesktopHooks desktop_hooks() {
  std::lock_guard lock(hooks_mutex());
  return installed();
}

}  // namespace lirn::files
