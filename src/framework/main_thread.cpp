/*
 * Work for the main thread travels as a heap-allocated function attached to GLib's default main
 * context, which runs it once and then deletes it. The thread id stored by binding decides between
 * running inline and queueing, so until then every call is queued.
 */
#include "framework/main_thread.h"

#include <glib.h>

#include <atomic>
#include <thread>

namespace lirn::framework {
namespace {

std::atomic<std::thread::id> main_thread_id{};

gboolean run_queued(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

// Runs when GLib drops the source, so a function that never got its turn is freed too.
void free_queued(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void bind_main_thread() { main_thread_id.store(std::this_thread::get_id()); }

bool is_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

void run_on_main(std::function<void()> fn) {
  if (is_main_thread()) {
    fn();
    return;
  }
  // Not g_main_context_invoke: from another thread it may run the function
  // right there when the main loop happens not to own the context.
  GSource* source = g_idle_source_new();
  // Idle sources start at a lower priority, where steady event traffic could keep queued work
  // waiting.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_queued, new std::function<void()>(std::move(fn)), free_queued);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

bool iterate_main_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    g_main_context_iteration(g_main_context_default(), FALSE);
    if (!done()) g_usleep(1000);
  }
  return true;
}

}  // namespace lirn::framework
