/*
 * Covers how the shell ends and how windows come and go. An exit request is held while the counted
 * windows are asked to prepare; it goes ahead once each has answered or a fallback timer has run
 * out, and the session is then frozen and written. Other tests feed window events to the handler
 * by hand and check the session record, the pending state and the hand-over of opened documents.
 * The state objects come from the application's registry, so handlers and assertions see the same
 * ones.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "data_home.h"
#include "desktop/main_window.h"
#include "desktop/opened_documents.h"
#include "desktop/quit_handshake.h"
#include "desktop/session.h"
#include "desktop/states/opened_documents_state.h"
#include "desktop/states/pending_settings_state.h"
#include "desktop/states/quit_gate.h"
#include "desktop/states/session_state.h"
#include "dispatch_helpers.h"
#include "fake_app.h"

namespace lirn::test {
namespace {

using namespace std::chrono_literals;

// The callback keeps a reference to the caller's flag, so the flag must outlive the returned
// event.
framework::RunEvent exit_request(bool& prevented) {
  framework::RunEvent e;
  e.kind = framework::RunEvent::Kind::exit_requested;
  e.code = 0;
  e.prevent_exit = [&prevented]() { prevented = true; };
  return e;
}

TEST_F(ShellFixture, QuitHandshakeHoldsTheExitUntilEveryWindowAnswered) {
  app.add_window("second");
  app.add_window("pdf-export-7");
  auto& gate = *app.states().try_get<desktop::QuitGate>();
  // False means the exit is held. The timeout is long enough that the fallback plays no part in
  // this test.
  EXPECT_FALSE(desktop::on_exit_requested(gate, app, 60s));
  EXPECT_EQ(gate.expected.load(), 2u);  // print windows are not counted
  ASSERT_EQ(app.emitted_events().size(), 1u);
  EXPECT_EQ(app.emitted_events()[0],
            (std::pair<std::string, std::string>{"lirn://prepare-quit", "null"}));
  // A second request during the handshake is held and emits nothing new.
  EXPECT_FALSE(desktop::on_exit_requested(gate, app, 60s));
  EXPECT_EQ(app.emitted_events().size(), 1u);

  desktop::quit_ready(gate, app, "main");
  // A repeated answer from the same window counts once; otherwise two answers from main would fill
  // the expected two and let the exit through early.
  desktop::quit_ready(gate, app, "main");
  EXPECT_TRUE(app.exit_requests.empty());
  desktop::quit_ready(gate, app, "second");
  // The last outstanding answer makes the gate request the exit again, exactly once.
  EXPECT_EQ(app.exit_requests, std::vector<int>{0});
  // The gate is open now, so the repeated request passes instead of starting another handshake.
  EXPECT_TRUE(desktop::on_exit_requested(gate, app, 60s));
}

TEST(QuitHandshake, WithNoCountedWindowTheExitProceedsAtOnce) {
  FakeApp app;
  desktop::QuitGate gate;
  app.add_window("pdf-export-1");
  // A print window never answers the handshake, so waiting for it alone would only delay the exit.
  EXPECT_TRUE(desktop::on_exit_requested(gate, app, 60s));
  EXPECT_TRUE(app.emitted_events().empty());
}

TEST(QuitHandshake, ASilentWindowIsCutOffByTheFallback) {
  FakeApp app;
  desktop::QuitGate gate;  // declared after the app: its fallback is joined first
  app.add_window("main");
  app.add_window("silent");
  // Taken before the request, so the measured time cannot come out shorter than the timer's own
  // wait.
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(desktop::on_exit_requested(gate, app, 100ms));
  desktop::quit_ready(gate, app, "main");
  // The flag can be seen before the exit request is recorded, which is why the timer is stopped
  // before the requests are read.
  ASSERT_TRUE(eventually([&] { return gate.exit_allowed.load(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
  gate.fallback_timer.stop();  // waits for the fallback's request to land
  EXPECT_EQ(app.exit_requests, std::vector<int>{0});
}

TEST(QuitHandshake, AGateThatGoesCancelsItsPendingFallback) {
  FakeApp app;
  app.add_window("main");
  {
    desktop::QuitGate gate;
    EXPECT_FALSE(desktop::on_exit_requested(gate, app, 60s));
  }  // would hang for a minute if the fallback were not cancelled
  // Cancelling must not count as running out: no exit is requested.
  EXPECT_TRUE(app.exit_requests.empty());
}

TEST_F(ShellFixture, AProceedingExitFreezesPromotesAndWritesTheSession) {
  use_test_data_home();
  auto& session = *app.states().try_get<desktop::SessionState>();
  desktop::register_session_window(session, "w1", "/a");
  desktop::register_session_window(session, "w2", "/b");
  desktop::set_active_session_label(session, "w2");
  // Stands for a finished handshake, so the handler goes straight on to the exit.
  app.states().try_get<desktop::QuitGate>()->exit_allowed = true;
  bool prevented = false;
  auto event = exit_request(prevented);
  desktop::handle_run_event(app, event);
  EXPECT_FALSE(prevented);
  EXPECT_TRUE(session.quitting.load());
  // The active window's path moves to the front: w2 was registered second but is active, giving /b
  // before /a.
  EXPECT_EQ(session.record.snapshot().open_paths, (std::vector<std::string>{"/b", "/a"}));
  auto dir = desktop::session_directory(app);
  ASSERT_TRUE(dir);
  // The file must match the record in memory byte for byte.
  EXPECT_EQ(read_file(*dir / "last_session.json"),
            desktop::serialize_session(session.record.snapshot()));

  // Windows closing during shutdown stay in the session.
  framework::WindowEvent closed{framework::WindowEvent::Kind::destroyed, "w1", {}};
  // Once quitting is set, a destroyed window no longer leaves the record, so the next start can
  // still restore both.
  desktop::handle_window_event(app, closed);
  EXPECT_EQ(session.record.snapshot().windows.size(), 2u);
}

TEST_F(ShellFixture, AHeldExitIsPrevented) {
  bool prevented = false;
  auto event = exit_request(prevented);
  auto& gate = *app.states().try_get<desktop::QuitGate>();
  // Set directly, so the request meets a handshake already running without any window being asked.
  gate.prompting = true;  // a handshake under way
  desktop::handle_run_event(app, event);
  EXPECT_TRUE(prevented);
  // A held exit must not freeze the session, because the user may go on working.
  EXPECT_FALSE(app.states().try_get<desktop::SessionState>()->quitting.load());
}

TEST_F(ShellFixture, WindowEvents) {
  use_test_data_home();
  using Kind = framework::WindowEvent::Kind;
  auto& session = *app.states().try_get<desktop::SessionState>();
  // The main window's close button starts the quit handshake instead.
  bool close_prevented = false;
  framework::WindowEvent close{Kind::close_requested, "main", [&] { close_prevented = true; }};
  desktop::handle_window_event(app, close);
  EXPECT_TRUE(close_prevented);
  // The fake only records the request, so no handshake runs here.
  EXPECT_EQ(app.exit_requests, std::vector<int>{0});

  framework::WindowEvent picker_focus{Kind::focused, "picker", {}};
  desktop::handle_window_event(app, picker_focus);
  // The picker is not a session window, so its focus leaves the active label unset.
  EXPECT_EQ(desktop::active_session_label(session), std::nullopt);
  framework::WindowEvent focus{Kind::focused, "w1", {}};
  desktop::handle_window_event(app, focus);
  // Focus alone sets the active label, even before w1 has been registered.
  EXPECT_EQ(desktop::active_session_label(session), "w1");

  desktop::register_session_window(session, "w1", "/a");
  framework::WindowEvent gone{Kind::destroyed, "w1", {}};
  desktop::handle_window_event(app, gone);
  EXPECT_TRUE(session.record.snapshot().open_paths.empty());
  // With its last window gone, the session falls back to the picker.
  EXPECT_EQ(session.record.snapshot().mode, desktop::SessionMode::picker);

  auto* pending = app.states().try_get<desktop::PendingSettingsState>();
  pending->requested.with([](bool& requested) { requested = true; });
  // Marks the front end ready, so the false expected below comes from the main window's end and
  // not from the starting state.
  desktop::take_pending_documents(*app.states().try_get<desktop::OpenedDocumentsState>());
  framework::WindowEvent main_gone{Kind::destroyed, "main", {}};
  desktop::handle_window_event(app, main_gone);
  EXPECT_FALSE(pending->requested.snapshot());
  EXPECT_FALSE(
      app.states().try_get<desktop::OpenedDocumentsState>()->value.snapshot().frontend_ready);
}

// The print window kept between exports never keeps the program running
// by itself: it goes with the last window of the user's.
TEST_F(ShellFixture, TheLastWindowTakesTheKeptPrintWindowWithIt) {
  use_test_data_home();
  using Kind = framework::WindowEvent::Kind;
  auto print = app.add_window("pdf-export-1");
  auto other = app.add_window("w1");
  // The fake only marks itself dead; the destroyed event has to be delivered separately.
  other->destroy();
  framework::WindowEvent other_gone{Kind::destroyed, "w1", {}};
  desktop::handle_window_event(app, other_gone);
  // Main is still open, so the kept print window stays.
  EXPECT_TRUE(print->alive());
  main->destroy();
  framework::WindowEvent main_gone{Kind::destroyed, "main", {}};
  desktop::handle_window_event(app, main_gone);
  EXPECT_FALSE(print->alive());
}

// Each path reaches the front end exactly once: by the event or by the
// answer of opened_documents_ready.
TEST_F(ShellFixture, HandOverDeliversEachPathOnce) {
  auto& opened = *app.states().try_get<desktop::OpenedDocumentsState>();
  // The same path twice in one call, and again in the next, is queued once and keeps its first
  // position.
  desktop::queue_opened_documents(app, {"/a.md", "/a.md"});
  desktop::queue_opened_documents(app, {"/a.md", "/b.md"});
  EXPECT_TRUE(main->events.empty());
  // Empties the queue and marks the front end ready, so the next path goes out as an event.
  EXPECT_EQ(desktop::take_pending_documents(opened), (std::vector<std::string>{"/a.md", "/b.md"}));

  desktop::queue_opened_documents(app, {"/c.md"});
  ASSERT_EQ(main->events.size(), 1u);
  EXPECT_EQ(main->events[0],
            (std::pair<std::string, std::string>{"native:open-documents", R"(["/c.md"])"}));

  // A reload of the main page: the new page has no listener yet.
  desktop::handle_page_load(app, "main", "lirn://localhost/");
  // The page load cleared the readiness, so this path waits in the queue and no second event is
  // sent.
  desktop::queue_opened_documents(app, {"/d.md"});
  EXPECT_EQ(main->events.size(), 1u);
  EXPECT_EQ(desktop::take_pending_documents(opened), std::vector<std::string>{"/d.md"});

  // Main destroyed after launch: it is created again at "/" and the path waits.
  opened.value.with([](desktop::OpenedDocuments& o) { o.launched = true; });
  main->destroy();
  // With launched set and no living main window, queuing creates one; its page has not reported
  // ready, so the path is kept for it.
  desktop::queue_opened_documents(app, {"/e.md"});
  ASSERT_EQ(app.created.size(), 1u);
  EXPECT_EQ(app.created[0].url, "/");
  EXPECT_EQ(app.created[0].label, "main");
  EXPECT_EQ(desktop::take_pending_documents(opened), std::vector<std::string>{"/e.md"});
}

TEST_F(ShellFixture, ASecondLaunchWithoutDocumentsStillRaisesTheWindow) {
  std::vector<std::string> argv{"lirn-desktop", "--flag"};
  // The arguments hold only a flag, so there is nothing to hand over, yet the window is shown and
  // focused once each.
  desktop::forward_second_instance(app, argv, "/tmp");
  EXPECT_EQ(main->focuses, 1);
  EXPECT_EQ(main->shows, 1);
}

}  // namespace
}  // namespace lirn::test
