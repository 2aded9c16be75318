/*
 * Runs work on a pthread of its own, whose attributes can carry a stack size, and blocks the
 * caller until it ends.
 */
#include "desktop/context_thread.h"

#include <pthread.h>

#include <system_error>

namespace lirn::desktop {
namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> work;
};

void* thread_main(void* raw) {
  auto* start = static_cast<ThreadStart*>(raw);
  // Linux refuses a name longer than 15 bytes, so a longer one is cut, not lost.
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  start->work();
  return nullptr;
}

}  // namespace

std::expected<void, std::string> run_on_named_thread(const std::string& name,
                                                     std::size_t stack_size,
                                                     std::function<void()> work) {
  // Passed to the thread by address, which holds only because the join below keeps this frame
  // alive.
  ThreadStart start{name, std::move(work)};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int result = pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread{};
  // pthread calls return the error number, so a refused stack size skips this step and is reported
  // the same way.
  if (result == 0) result = pthread_create(&thread, &attributes, thread_main, &start);
  pthread_attr_destroy(&attributes);
  if (result != 0) return std::unexpected(std::system_category().message(result));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace lirn::desktop
