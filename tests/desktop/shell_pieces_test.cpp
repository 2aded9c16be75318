/*
 * Covers small separate pieces of the desktop shell: a thread with a chosen name and stack, the
 * argument checks of the snap-layout plugin, the first reveal of a window, and the documents a
 * second launch passes on. A window is revealed by a report from its surface or, if none came, by
 * a deadline; the tests hold that the two together show it no more than once.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>

#include "desktop/context_thread.h"
#include "desktop/opened_documents.h"
#include "desktop/snap_layout.h"
#include "desktop/startup_reveal.h"
#include "desktop/states/opened_documents_state.h"
#include "desktop/states/startup_reveal_gate.h"
#include "dispatch_helpers.h"
#include "support/temp_dir.h"

namespace lirn::test {
namespace {

TEST(ContextThread, RunsOnANamedThreadWithAnEightMebibyteStack) {
  std::string name;
  std::size_t stack = 0;
  // The body writes to locals of this test and they are read right after the call, so the call
  // must not return before the thread has finished.
  auto started =
      desktop::run_on_named_thread("lirn-context-builder", desktop::kContextThreadStack, [&] {
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
      });
  ASSERT_TRUE(started);
  EXPECT_EQ(name, "lirn-context-bu");  // the kernel keeps 15 characters
  // A lower bound, because the system may round a requested stack size up.
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(SnapLayout, OnlyTheFallbackCommandExistsAndItChecksItsIntegers) {
  FakeApp app;
  desktop::SnapLayoutConfig config;
  config.button_id = "lirn-window-maximize";
  auto plugin = desktop::build_snap_layout_plugin(config);
  EXPECT_EQ(plugin.name, "snap-layout");
  EXPECT_TRUE(plugin.init_scripts.empty());

  // Coordinates are signed 32-bit integers, so -2 passes. 2147483648 is 2^31, one above the
  // largest value, and is refused instead of wrapping; 1.5 is refused instead of being rounded.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"x":1,"y":-2,"width":46,"height":30})", "null"},
      {R"({"x":1,"y":2,"width":46})",
       "invalid args `height` for command `fallback_update_snap_bounds`: command "
       "fallback_update_snap_bounds "
       "missing required key height"},
      {R"({"x":1.5,"y":2,"width":46,"height":30})",
       "invalid args `x` for command `fallback_update_snap_bounds`: invalid type: floating point "
       "`1.5`, expected i32"},
      {R"({"x":2147483648,"y":2,"width":46,"height":30})",
       "invalid args `x` for command `fallback_update_snap_bounds`: invalid value: integer "
       "`2147483648`, expected i32"},
  };
  for (const auto& [args, expected] : cases) {
    auto call = invocation(app, "fallback_update_snap_bounds", args);
    call.plugin = "snap-layout";
    ReplyProbe probe(call.command);
    EXPECT_TRUE(plugin.handler(call, probe.reply()));
    auto answer = probe.wait();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, expected);
  }
  for (const char* other : {"update_snap_bounds", "detach_snap_bounds"}) {
    auto call = invocation(app, other, "{}");
    // A command the plugin does not know returns false and leaves the reply unused, so the caller
    // may still answer it.
    ReplyProbe probe(call.command);
    EXPECT_FALSE(plugin.handler(call, probe.reply())) << other;
    EXPECT_EQ(probe.count(), 0u);
  }
}

TEST_F(ShellFixture, ASurfaceReportRevealsItsWindowOnce) {
  dispatch(app, "startup_surface_committed", R"({"state":"ready"})");
  // The second report carries another state but finds the window already revealed, so the counts
  // stay at one.
  dispatch(app, "startup_surface_committed", R"({"state":"recovery"})");
  EXPECT_EQ(main->shows, 1);
  EXPECT_EQ(main->focuses, 1);
}

TEST(RevealDeadline, RevealsOnlyAWindowNoReportReached) {
  struct Case {
    bool visible;
    bool reported;
    int shows_after;
  };
  // A hidden window without a report is shown once. One already visible, or one marked as revealed
  // though still hidden, is left alone.
  for (const Case c : {Case{false, false, 1}, Case{true, false, 0}, Case{false, true, 0}}) {
    auto app = std::make_unique<FakeApp>();  // its reveal gate joins the deadline
    desktop::register_managed_states(app->states());
    auto window = app->add_window("main");
    window->visible = c.visible;
    if (c.reported) app->states().try_get<desktop::StartupRevealGate>()->mark_revealed("main");
    desktop::start_reveal_deadline(*app, "main", std::chrono::milliseconds(1));
    // Two cases expect no show at all, which would also hold before the deadline fires; waiting
    // for its main-thread call makes the zero mean something.
    ASSERT_TRUE(eventually([&] { return app->main_calls.load() > 0; }));
    EXPECT_EQ(window->shows, c.shows_after) << c.visible << c.reported;
  }
}

TEST_F(ShellFixture, ASecondLaunchHandsOverItsDocumentsResolvedAgainstItsDirectory) {
  ScopedTempDir dir;
  write_file(dir / "sub" / "note.md", "x");
  // The relative names are looked up under the directory passed along, not the one this process
  // runs in. sub/missing.md does not exist there and is dropped, and the option adds no document.
  std::vector<std::string> argv = {"lirn-desktop", "sub/note.md", "--new-window", "sub/missing.md"};
  desktop::forward_second_instance(app, argv, dir.path());
  auto opened = app.states().try_get<desktop::OpenedDocumentsState>()->value.snapshot();
  EXPECT_EQ(opened.pending, std::vector<std::string>{(dir / "sub" / "note.md").string()});
  EXPECT_EQ(main->focuses, 1);
}

}  // namespace
}  // namespace lirn::test
