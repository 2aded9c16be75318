/*
 * Runs timer tasks on real threads with short delays. Promises tell the test when a task has run,
 * so it waits for the event and not for a guessed time. The locked value wrapper is tested at the
 * end.
 */
#include "common/timer_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/synchronized.h"

namespace lirn::test {
namespace {

using namespace std::chrono_literals;

TEST(TimerThread, RunsOnceAfterTheDelayAndEveryPeriodUntilStopped) {
  std::promise<std::chrono::steady_clock::time_point> fired;
  auto started = std::chrono::steady_clock::now();
  TimerThread once;
  once.once(30ms, [&] { fired.set_value(std::chrono::steady_clock::now()); });
  EXPECT_GE(fired.get_future().get() - started, 30ms);

  std::atomic<int> passes{0};
  std::promise<void> third;
  TimerThread every;
  every.every(1ms, [&] {
    // The test is for exactly 3 because further passes may run before stop(), and setting a
    // promise twice throws.
    if (++passes == 3) third.set_value();
  });
  third.get_future().wait();
  every.stop();
  int stopped_at = passes.load();
  EXPECT_GE(stopped_at, 3);
  EXPECT_EQ(passes.load(), stopped_at);  // stop joined: nothing runs after it
}

TEST(TimerThread, GoingAwayCancelsAPendingTaskAndWaitsForARunningOne) {
  bool ran = false;
  {
    TimerThread timer;
    timer.once(1h, [&] { ran = true; });
  }  // returns at once: the hour is cancelled
  EXPECT_FALSE(ran);

  // A task still running when its timer goes keeps what it points at alive:
  // the destructor waits for it.
  auto state = std::make_unique<std::string>("alive");
  std::promise<void> entered;
  std::string seen;
  {
    TimerThread timer;
    timer.once(0ms, [&] {
      entered.set_value();
      std::this_thread::sleep_for(30ms);  // still running when the timer goes
      seen = *state;
    });
    // Without this wait the destructor could cancel the task before it starts, and seen would stay
    // empty.
    entered.get_future().wait();
  }
  state.reset();
  EXPECT_EQ(seen, "alive");
}

TEST(TimerThread, ATaskMayStopItsOwnTimer) {
  auto timer = std::make_unique<TimerThread>();
  std::promise<void> done;
  std::atomic<int> passes{0};
  timer->every(1ms, [&] {
    ++passes;
    // The task runs on the timer's own thread, so stop() must not wait here for that task to end.
    timer->stop();
    done.set_value();
  });
  done.get_future().wait();
  timer.reset();
  EXPECT_EQ(passes.load(), 1);
}

TEST(Synchronized, EveryAccessHoldsTheLock) {
  Synchronized<std::set<int>> values;
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    // The ranges do not overlap: thread 7 inserts 7000 to 7999. A lost insert therefore shows as a
    // total below 8000. The thread number is copied because the loop changes t.
    writers.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) values.with([&](auto& v) { v.insert(t * 1000 + i); });
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(values.with([](const auto& v) { return v.size(); }), 8000u);
  EXPECT_EQ(values.snapshot().count(7999), 1u);
}

}  // namespace
}  // namespace lirn::test
