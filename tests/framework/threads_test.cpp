// The state registry, run_on_main, the runtime and the answer-once reply,
// exercised from real threads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/ipc.h"
#include "framework/main_thread.h"
#include "framework/runtime.h"
#include "framework/state_registry.h"

namespace lirn::framework {
namespace {

using namespace std::chrono_literals;

// The value shows which registration was kept when a second one is refused.
struct Counter {
  explicit Counter(int v) : value(v) {}
  int value;
};
// Not registered anywhere, so looking it up must give null.
struct Other {};

TEST(StateRegistry, RegistersOnceAndFindsFromAnyThread) {
  // States live as long as their registry, which lives as long as the process.
  static StateRegistry& registry = *new StateRegistry();
  // Builds the state in place from the arguments. The address is compared below, so lookups have
  // to give this very object, not a copy.
  Counter& c = registry.manage<Counter>(7);
  EXPECT_EQ(registry.try_get<Counter>(), &c);
  EXPECT_EQ(registry.try_get<Other>(), nullptr);
  EXPECT_FALSE(registry.try_manage(std::make_unique<Counter>(8)));  // a second Counter is refused
  EXPECT_EQ(registry.try_get<Counter>()->value, 7);

  std::atomic<int> found{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Registration is finished before these threads start, so they only read. Each hit adds 1: 8
    // threads with 1000 lookups make 8000.
    threads.emplace_back([&] {
      for (int j = 0; j < 1000; ++j) found += registry.try_get<Counter>() == &c;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(found, 8000);
}

// A registry that goes deletes its states, the last registered first, and
// each state can still find the ones registered before it while it ends.
TEST(StateRegistry, EndsItsStatesLastFirst) {
  std::vector<std::string> ended;
  // Writes to the log from its destructor, so the log shows the order in which states end. It
  // holds references, so the log and the registry must outlive it; that is why "ended" is declared
  // outside the inner block.
  struct Recorder {
    Recorder(std::vector<std::string>& log, std::string name, StateRegistry& registry)
        : log_(log), name_(std::move(name)), registry_(registry) {}
    // Uses the registry while the registry is itself being destroyed. Counter was registered first
    // and so goes last, which lets both recorders still find it.
    ~Recorder() {
      log_.push_back(name_ + (registry_.try_get<Counter>() != nullptr ? " sees counter" : ""));
    }
    std::vector<std::string>& log_;
    std::string name_;
    StateRegistry& registry_;
  };
  // Same behaviour under another type: states are kept by type, so a second plain Recorder would
  // be refused.
  struct Later : Recorder {
    using Recorder::Recorder;
  };
  {
    StateRegistry registry;
    registry.manage<Counter>(1);
    registry.manage<Recorder>(ended, "first", registry);
    registry.manage<Later>(ended, "second", registry);
    // try_manage takes ownership even when it refuses, so the duplicate is destroyed and logs
    // itself before the registry ends.
    EXPECT_FALSE(registry.try_manage(std::make_unique<Later>(ended, "refused", registry)));
    EXPECT_EQ(ended, std::vector<std::string>{"refused sees counter"});  // deleted at once
  }
  EXPECT_EQ(ended, (std::vector<std::string>{"refused sees counter", "second sees counter",
                                             "first sees counter"}));
}

// Unlike try_manage, which returns false, manage ends the process on a duplicate. The block runs
// in a child process, and its error output must contain the text.
TEST(StateRegistryDeathTest, SecondRegistrationAbortsStartUp) {
  EXPECT_DEATH(
      {
        StateRegistry registry;
        registry.manage<Counter>(1);
        registry.manage<Counter>(2);
      },
      "already managed");
}

TEST(StateRegistry, MissingStateTextNamesKeyAndCommand) {
  EXPECT_EQ(missing_state_error("manager", "workspace_index_status"),
            "state not managed for field `manager` on command `workspace_index_status`. The state "
            "must be "
            "registered before this command is used");
}

// Each of the 50 tasks counts once and posts a second task that counts once, which makes 100. join
// has to let the first tasks finish before it closes the blocking pool, or the work they post
// would be lost.
TEST(Runtime, JoinRunsTheQueuedWorkToItsEnd) {
  std::atomic<int> ran{0};
  Runtime own(1, 1);
  for (int i = 0; i < 50; ++i) {
    own.spawn([&] {
      boost::asio::post(own.blocking_pool(), [&] { ++ran; });  // queued by queued work
      ++ran;
    });
  }
  own.join();
  EXPECT_EQ(ran, 100);
  own.join();  // a second join has nothing left to wait for
}

class MainThreadTest : public ::testing::Test {
 protected:
  // Makes the thread that runs the test the main thread; is_main_thread and run_on_main depend on
  // this having happened first.
  void SetUp() override { bind_main_thread(); }
};

TEST_F(MainThreadTest, RunOnMainIsInlineOnTheMainThreadAndQueuedElsewhere) {
  bool ran = false;
  run_on_main([&] { ran = true; });
  EXPECT_TRUE(ran);  // inline: no loop iteration needed

  const auto main_id = std::this_thread::get_id();
  std::atomic<int> on_main{0}, elsewhere{0};
  std::vector<int> order;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      EXPECT_FALSE(is_main_thread());
      for (int i = 0; i < 50; ++i) {
        // t and i are captured by value because the queued call runs later, when the worker's loop
        // is already gone.
        run_on_main([&, t, i] {
          (std::this_thread::get_id() == main_id ? on_main : elsewhere)++;
          // Needs no lock as long as the calls run on the main thread, which the counts below
          // confirm.
          if (t == 0) order.push_back(i);
        });
      }
    });
  }
  // Joining before the loop runs can't hang here, because run_on_main only queues the call and
  // returns.
  for (auto& th : threads) th.join();
  // Counts both places, so a call on the wrong thread still ends the wait and fails below instead
  // of running into the timeout.
  EXPECT_TRUE(iterate_main_until([&] { return on_main + elsewhere == 200; }, 5s));
  EXPECT_EQ(on_main, 200);
  EXPECT_EQ(elsewhere, 0);
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);  // one thread's calls keep their order
}

TEST_F(MainThreadTest, WaitingVariantReturnsTheResultAndRethrows) {
  // Has to run inline: waiting here for a queued call would block the one thread that could run
  // it.
  EXPECT_EQ(run_on_main_and_wait([] { return 5; }), 5);  // inline on main

  std::atomic<bool> finished{false};
  int result = 0;
  bool threw = false;
  std::thread worker([&] {
    result = run_on_main_and_wait([] { return is_main_thread() ? 42 : -1; });
    try {
      // The return type is spelled out because a lambda that only throws would otherwise return
      // void.
      run_on_main_and_wait([]() -> int { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error& e) {
      threw = std::string(e.what()) == "boom";
    }
    finished = true;
  });
  // The loop must run before the join: the worker is blocked until the main thread handles its
  // calls, so joining first would deadlock.
  EXPECT_TRUE(iterate_main_until([&] { return finished.load(); }, 5s));
  worker.join();
  EXPECT_EQ(result, 42);
  EXPECT_TRUE(threw);
}

TEST_F(MainThreadTest, BlockingJobsDeliverResultsOnMain) {
  std::atomic<int> done{0};
  int value = 0;
  std::string reason;
  bool value_on_main = false, failure_on_main = false;
  // Takes the job, then a handler for its result and one for its failure. The handler that should
  // stay silent also counts, so a wrong outcome ends the wait and is caught by the checks on value
  // or reason.
  runtime().spawn_blocking_to_main([] { return is_main_thread() ? -1 : 9; },
                                   [&](int v) {
                                     value = v;
                                     value_on_main = is_main_thread();
                                     ++done;
                                   },
                                   [&](std::string) { ++done; });
  // The failure handler gets the exception's message as text; the exception itself does not reach
  // the main thread.
  runtime().spawn_blocking_to_main([]() -> int { throw std::runtime_error("disk on fire"); },
                                   [&](int) { ++done; },
                                   [&](std::string r) {
                                     reason = r;
                                     failure_on_main = is_main_thread();
                                     ++done;
                                   });
  EXPECT_TRUE(iterate_main_until([&] { return done == 2; }, 5s));
  EXPECT_EQ(value, 9);
  EXPECT_TRUE(value_on_main);
  EXPECT_EQ(reason, "disk on fire");
  EXPECT_TRUE(failure_on_main);

  auto future = runtime().spawn_blocking([] { return 3; });
  // Blocks the main thread without running its loop, so this future has to be filled directly by
  // the worker.
  EXPECT_EQ(future.get(), 3);
  std::promise<bool> on_worker;
  runtime().spawn([&] { on_worker.set_value(!is_main_thread()); });
  EXPECT_TRUE(on_worker.get_future().get());
}

// Copies of a Reply share one answer. Eight threads race, half resolving and half rejecting; the
// one that gets through sees true and triggers the callback, and the others get false.
TEST(Reply, AnswersExactlyOnceFromAnyThread) {
  std::atomic<int> answers{0};
  std::string text;
  bool ok = false;
  {
    Reply reply("cmd", [&](bool o, std::string t) {
      ++answers;
      ok = o;
      text = std::move(t);
    });
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&, i, copy = reply] {
        if (i % 2 ? copy.resolve("1") : copy.reject("no")) ++winners;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(winners, 1);
    EXPECT_TRUE(reply.answered());
    // A late answer is refused without calling the callback again, so the count below stays at 1.
    EXPECT_FALSE(reply.resolve_null());
  }
  EXPECT_EQ(answers, 1);
  // Either kind may win the race, so the check only asks that flag and text come from the same
  // answer.
  EXPECT_TRUE(ok ? text == "1" : text == "no");
}

TEST(Reply, DroppedUnansweredCallIsRejected) {
  std::string text;
  // Starts as true, so the false below can only come from the callback.
  bool ok = true;
  {
    // The only copy dies at the end of this block without an answer, and its destruction sends the
    // rejection, so a caller is not left waiting.
    Reply reply("export_pdf", [&](bool o, std::string t) { ok = o, text = std::move(t); });
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(text, "command export_pdf was not answered");
}

// The name goes into the text exactly as given, with its capitals and its plugin prefix.
TEST(TransportTexts, NotFoundAndRefusal) {
  EXPECT_EQ(command_not_found_error("Quit_ready"), "Command Quit_ready not found");
  EXPECT_EQ(command_not_allowed_error("plugin:fs|read_text_file"),
            "Command plugin:fs|read_text_file not allowed by ACL");
}

}  // namespace
}  // namespace lirn::framework
