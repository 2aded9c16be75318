#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <type_traits>
#include <utility>

namespace lirn::framework {

// The main thread is the one running the GLib default main context's loop
// (the GTK thread). It is fixed by bind_main_thread(), which the app calls
// before its loop starts; tests that iterate the context themselves call it
// too.
void bind_main_thread();
bool is_main_thread();

// Runs `fn` on the main thread: inline when called there, otherwise queued
// on the default main context. Safe from any thread, at any time after the
// process started (queued work runs once the loop iterates).
void run_on_main(std::function<void()> fn);

// Iterates the main context on the calling (main) thread until `done()`
// answers true or `timeout` passes; returns done(). For tests and for code
// that must wait on the main thread without blocking its queue.
bool iterate_main_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Runs `fn` on the main thread and waits for its result. Inline on the main
// thread. Never call it from a thread the main thread is itself waiting on.
// An exception thrown by `fn` is rethrown in the caller.
template <class F>
auto run_on_main_and_wait(F&& fn) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if (is_main_thread()) {
    return fn();
  }
  std::promise<R> promise;
  auto future = promise.get_future();
  run_on_main([&]() {
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
        promise.set_value();
      } else {
        promise.set_value(fn());
      }
    } catch (...) {
      promise.set_exception(std::current_exception());
    }
  });
  return future.get();
}

}  // namespace lirn::framework
