/*
 * Sends commands through the dispatcher and checks what a page can rely on: which names are
 * handled, that a call is answered once, how argument errors are worded, that serial commands do
 * not overlap, and what single commands answer. Most tests pass JSON text to dispatch and compare
 * the answer's text, often after setting a managed state directly or before reading it back. The
 * serial and throwing tests instead give dispatch_entry their own entries, so they control the
 * body that runs. The two serial bodies and their test share g_serial.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/dispatch/command_table.h"
#include "desktop/dispatch/invoke_handler.h"
#include "desktop/dispatch/results.h"
#include "desktop/opened_documents.h"
#include "desktop/states/menu_state.h"
#include "desktop/states/opened_documents_state.h"
#include "desktop/states/pending_settings_state.h"
#include "desktop/states/quit_gate.h"
#include "dispatch_helpers.h"

namespace lirn::test {
namespace {

TEST(Dispatch, NamesOutsideTheTableAreLeftUnanswered) {
  FakeApp app;
  // Names must match exactly: a capital, a trailing space or a missing last letter is enough to
  // leave the call unhandled, with no reply sent.
  for (const char* name : {"Quit_Ready", "quit_ready ", "quit_read", "", "QUIT_READY"}) {
    auto outcome = dispatch(app, name);
    EXPECT_FALSE(outcome.handled) << '"' << name << '"';
    EXPECT_EQ(outcome.answers, 0u) << '"' << name << '"';
  }
  // A plugin command never reaches the own-command table.
  auto call = invocation(app, "quit_ready", "{}");
  call.plugin = "window";
  EXPECT_FALSE(dispatch(call).handled);
}

TEST_F(ShellFixture, EveryCommandIsHandledAndAnsweredExactlyOnce) {
  // Indexed by the numeric value of the run mode, so the four modes must keep values from 0 to 3.
  std::size_t counts[4] = {};
  for (const auto& entry : desktop::command_table()) {
    ++counts[static_cast<int>(entry.mode)];
    // None of these payloads holds an argument, and two are not even objects. A command with
    // required arguments answers with an error and others run their body, but in both cases there
    // must be one answer.
    for (const char* args : {"{}", "[]", "null"}) {
      auto outcome = dispatch(app, std::string(entry.name), args);
      EXPECT_TRUE(outcome.handled) << entry.name;
      EXPECT_TRUE(outcome.answer.has_value()) << entry.name << " was not answered";
      EXPECT_EQ(outcome.answers, 1u) << entry.name;
    }
  }
  // The four mode counts add up to the table size, 22 + 4 + 9 + 8 = 43. Adding a command or moving
  // it to another mode means changing these numbers too.
  EXPECT_EQ(desktop::command_table().size(), 43u);
  EXPECT_EQ(counts[static_cast<int>(desktop::RunMode::sync)], 22u);
  EXPECT_EQ(counts[static_cast<int>(desktop::RunMode::async)], 4u);
  EXPECT_EQ(counts[static_cast<int>(desktop::RunMode::blocking)], 9u);
  EXPECT_EQ(counts[static_cast<int>(desktop::RunMode::serial)], 8u);
}

// What the two serial bodies below saw.
struct SerialProbe {
  // Guards the fields below, which are used by both bodies and by the test's own thread.
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;  // the first body may end
  bool second_started = false;
  bool overlapped = false;
  std::vector<std::string> order;
} g_serial;

// Stays busy on purpose, to give a second serial command the chance to start too early. Both waits
// let go of the mutex, so the test can set released and the second body could get in. The time
// limits keep a faulty dispatcher from hanging the test for good.
desktop::Answer first_serial_body(const desktop::CommandCall&) {
  std::unique_lock lock(g_serial.mutex);
  g_serial.order.push_back("first began");
  // The dispatcher has returned by the time it releases us; a second serial
  // command that began meanwhile would show here.
  g_serial.changed.wait_for(lock, std::chrono::seconds(10), [] { return g_serial.released; });
  // When commands are properly serial nothing wakes this wait, so it runs its full two seconds and
  // the flag is still false afterwards.
  g_serial.changed.wait_for(lock, std::chrono::seconds(2), [] { return g_serial.second_started; });
  g_serial.overlapped = g_serial.second_started;
  g_serial.order.push_back("first ended");
  return std::string("null");
}

desktop::Answer second_serial_body(const desktop::CommandCall&) {
  std::lock_guard lock(g_serial.mutex);
  g_serial.second_started = true;
  g_serial.order.push_back("second ran");
  // Ends the first body's wait at once if the two do overlap.
  g_serial.changed.notify_all();
  return std::string("null");
}

TEST_F(ShellFixture, SerialCommandsLeaveTheCallerAtOnceAndRunOneAtATime) {
  // The names are those of real commands, but dispatch_entry runs the body of the entry it is
  // given, so the real ones are not started.
  const desktop::CommandEntry first{"setup_agent_bridge", desktop::RunMode::serial,
                                    first_serial_body};
  const desktop::CommandEntry second{"get_agent_bridge_status", desktop::RunMode::serial,
                                     second_serial_body};
  ReplyProbe first_reply("setup_agent_bridge");
  ReplyProbe second_reply("get_agent_bridge_status");
  desktop::dispatch_entry(first, invocation(app, "setup_agent_bridge", "{}"), first_reply.reply());
  desktop::dispatch_entry(second, invocation(app, "get_agent_bridge_status", "{}"),
                          second_reply.reply());
  EXPECT_EQ(first_reply.count(), 0u);  // handed over, not run here
  {
    // Released only after both calls were handed over, so the second is already waiting its turn
    // while the first watches for an overlap.
    std::lock_guard lock(g_serial.mutex);
    g_serial.released = true;
    g_serial.changed.notify_all();
  }
  // Both answers must be in before the record is read, since the second body writes its line to
  // the order before it answers. The mutex is taken only afterwards, as the bodies need it to
  // finish.
  ASSERT_TRUE(first_reply.wait());
  ASSERT_TRUE(second_reply.wait());
  std::lock_guard lock(g_serial.mutex);
  EXPECT_FALSE(g_serial.overlapped);
  EXPECT_EQ(g_serial.order, (std::vector<std::string>{"first began", "first ended", "second ran"}));
}

// One refused call. The expected answer is frame followed by reason, kept apart so that the outer
// wording and the cause can be read separately.
struct BadArgument {
  const char* command;
  const char* args;
  const char* frame;   // the invalid-args frame up to the reason
  const char* reason;  // the reader's reason
};

TEST_F(ShellFixture, ArgumentFailuresNameTheFirstBadKey) {
  // The rows cover missing keys, unknown variants, wrong types, numbers out of range and lists of
  // the wrong length. For a u64 limit, -1 is an invalid value but 2.5 an invalid type, so the two
  // reasons differ. 4294967296 is one more than a u32 can hold. A recent document given as a list
  // needs exactly two elements, so one is too short and three are too long, each with its own
  // message.
  const BadArgument cases[] = {
      {"move_to_trash", "{}", "invalid args `path` for command `move_to_trash`: ",
       "command move_to_trash missing required key path"},
      {"register_session_window", "{}",
       "invalid args `label` for command `register_session_window`: ",
       "command register_session_window missing required key label"},
      {"update_menu",
       R"({"recentDocuments":[],"themeMode":"dark","kind":"Workspace","canReopenClosedTab":false})",
       "invalid args `kind` for command `update_menu`: ",
       "unknown variant `Workspace`, expected one of `workspace`, `document`, `picker`"},
      {"update_menu",
       R"({"recentDocuments":[],"themeMode":"dark","canReopenClosedTab":false,"accelerators":{"view:zoom-in":1}})",
       "invalid args `accelerators` for command `update_menu`: ",
       "invalid type: integer `1`, expected a string"},
      {"update_menu", R"({"recentDocuments":[],"themeMode":"dark","canReopenClosedTab":"true"})",
       "invalid args `canReopenClosedTab` for command `update_menu`: ",
       "invalid type: string \"true\", expected a boolean"},
      {"update_menu",
       R"({"recentDocuments":[["/a.md"]],"themeMode":"dark","canReopenClosedTab":false})",
       "invalid args `recentDocuments` for command `update_menu`: ",
       "invalid length 1, expected struct RecentDocumentEntry with 2 elements"},
      {"update_menu",
       R"({"recentDocuments":[{"path":"/a.md","name":"a"},{"path":"/b.md"}],"themeMode":"dark","canReopenClosedTab":false})",
       "invalid args `recentDocuments` for command `update_menu`: ", "missing field `name`"},
      {"update_menu",
       R"({"recentDocuments":[["/a.md","a","x"]],"themeMode":"dark","canReopenClosedTab":false})",
       "invalid args `recentDocuments` for command `update_menu`: ",
       "invalid length 3, expected fewer elements in array"},
      {"update_menu",
       R"({"recentDocuments":[],"themeMode":"dark","kind":{"picker":null,"document":null},"canReopenClosedTab":false})",
       "invalid args `kind` for command `update_menu`: ",
       "invalid value: map, expected map with a single key"},
      {"workspace_index_search", R"({"workspace":"/w","query":"q","limit":-1})",
       "invalid args `limit` for command `workspace_index_search`: ",
       "invalid value: integer `-1`, expected u64"},
      {"workspace_index_search", R"({"workspace":"/w","query":"q","limit":2.5})",
       "invalid args `limit` for command `workspace_index_search`: ",
       "invalid type: floating point `2.5`, expected u64"},
      {"workspace_index_backlinks", R"({"workspace":"/w","path":"/w/a.md","limit":"3"})",
       "invalid args `limit` for command `workspace_index_backlinks`: ",
       "invalid type: string \"3\", expected u64"},
      {"pdf_export_ready", R"({"id":"1","pages":4294967296})",
       "invalid args `pages` for command `pdf_export_ready`: ",
       "invalid value: integer `4294967296`, expected u32"},
      {"choose_pdf_destination", R"({"name":"a.pdf"})",
       "invalid args `folder` for command `choose_pdf_destination`: ",
       "command choose_pdf_destination missing required key folder"},
      {"copy_text_to_clipboard", "{}", "invalid args `text` for command `copy_text_to_clipboard`: ",
       "command copy_text_to_clipboard missing required key text"},
      {"set_agent_bridge_background_helper", R"({"enabled":null})",
       "invalid args `enabled` for command `set_agent_bridge_background_helper`: ",
       "invalid type: null, expected a boolean"},
      {"export_pdf",
       R"({"request":{"markdown":"# a","filePath":"/a.md","workspacePath":"/","paper":"A4"}})",
       "invalid args `request` for command `export_pdf`: ",
       "unknown variant `A4`, expected `a4` or `letter`"},
      {"export_pdf", R"({"request":["# a","/a.md"]})",
       "invalid args `request` for command `export_pdf`: ",
       "invalid length 2, expected struct ExportRequest with 5 elements"},
      // The payload itself is not an object: every required key is missing.
      {"reveal_in_finder", R"(["/a"])", "invalid args `path` for command `reveal_in_finder`: ",
       "command reveal_in_finder missing required key path"},
  };
  for (const auto& c : cases) {
    auto outcome = dispatch(app, c.command, c.args);
    // These two must stop the test, because the checks after them read the answer.
    ASSERT_TRUE(outcome.handled) << c.command;
    ASSERT_TRUE(outcome.answer) << c.command << " " << c.args;
    EXPECT_FALSE(outcome.answer->ok) << c.command << " " << c.args;
    EXPECT_EQ(outcome.answer->text, std::string(c.frame) + c.reason) << c.args;
  }
}

TEST_F(ShellFixture, BytesPayloadIsRefusedForWireArguments) {
  auto call = invocation(app, "move_to_trash", "null");
  // The helper has filled in JSON arguments; they are removed so that the call carries only the
  // three bytes. Bytes have no keys, so the first argument lookup already fails.
  call.args = nullptr;
  call.bytes = std::make_shared<const std::vector<std::byte>>(3, std::byte{1});
  auto outcome = dispatch(call);
  EXPECT_EQ(
      outcome.answer->text,
      "invalid args `path` for command `move_to_trash`: command move_to_trash expected a value "
      "for key path but the IPC call used a bytes payload");
}

// Calls whose arguments read cleanly reach their body, whatever it answers.
TEST_F(ShellFixture, AcceptedArgumentFormsReachTheBody) {
  // The forms sit at the edge of what is accepted: 18446744073709551615 is the largest u64 and
  // 4294967295 the largest u32. Optional arguments may be null or absent, unknown keys are
  // ignored, a structure may be a list in field order, and a variant may be an object with one
  // key, such as {"letter":null}.
  const std::pair<const char*, const char*> cases[] = {
      {"workspace_index_search", R"({"workspace":"/w","query":"q"})"},
      {"workspace_index_search", R"({"workspace":"/w","query":"q","limit":null})"},
      {"workspace_index_search", R"({"workspace":"/w","query":"q","limit":18446744073709551615})"},
      {"workspace_index_upsert", R"({"workspace":"/w","path":"/w/a.md","content":null})"},
      {"pdf_export_ready", R"({"id":"1","pages":null,"error":"boom"})"},
      {"pdf_export_ready", R"({"id":"1","pages":4294967295})"},
      {"create_agent_bridge_link", R"({"path":"/a.md","assetRoot":null})"},
      {"create_agent_bridge_link", R"({"path":"/a.md"})"},
      {"move_to_trash", R"({"path":"/nowhere","unused":[1,2,{"x":null}]})"},
      {"export_pdf",
       R"({"request":{"markdown":"# a","filePath":"/a.md","workspacePath":"/","paper":"letter","destination":"/nowhere/a.pdf"}})"},
      {"export_pdf", R"({"request":["# a","/a.md","/",{"letter":null},"/nowhere/a.pdf"]})"},
  };
  for (const auto& [command, args] : cases) {
    auto outcome = dispatch(app, command, args);
    ASSERT_TRUE(outcome.answer) << command << " " << args;
    // Some bodies are expected to fail, for example on paths under /nowhere, so only the argument
    // error prefix is ruled out.
    EXPECT_FALSE(outcome.answer->text.starts_with("invalid args")) << outcome.answer->text;
  }
  EXPECT_EQ(dispatch(app, "pdf_export_job", R"({"id":"1"})").answer->text,
            "No export is waiting for this window.");
}

TEST_F(ShellFixture, UpdateMenuStoresTheWholeListAndAnEmptyListClearsIt) {
  auto& stored = app.states().try_get<desktop::MenuState>()->recent_documents;
  // Mixes both forms of an entry, an object and a two-element list, and adds keys the reader does
  // not know, lastUsed and extra, which must not cause an error.
  auto first =
      dispatch(app, "update_menu",
               R"({"recentDocuments":[{"path":"/a.md","name":"a","lastUsed":5},["/b.md","b"]],)"
               R"("themeMode":"dark","canReopenClosedTab":true,"extra":1})");
  ASSERT_TRUE(first.answer->ok) << first.answer->text;
  EXPECT_EQ(first.answer->text, "null");
  auto menu = stored.snapshot();
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[0].path, "/a.md");
  EXPECT_EQ(menu[1].name, "b");

  // A null kind is accepted, and the empty list replaces the two stored entries instead of being
  // merged with them.
  auto kind_null = dispatch(
      app, "update_menu",
      R"({"recentDocuments":[],"themeMode":"light","kind":null,"canReopenClosedTab":false})");
  EXPECT_TRUE(kind_null.answer->ok) << kind_null.answer->text;
  EXPECT_TRUE(stored.snapshot().empty());
  auto kind_object = dispatch(
      app, "update_menu",
      R"({"recentDocuments":[],"themeMode":"light","kind":{"document":null},"canReopenClosedTab":false})");
  EXPECT_TRUE(kind_object.answer->ok) << kind_object.answer->text;

  // A failed call leaves the stored list alone.
  dispatch(
      app, "update_menu",
      R"({"recentDocuments":[["/c.md","c"]],"themeMode":"d","kind":"picker","canReopenClosedTab":false})");
  // Only the capital in "Picker" is wrong here. The empty list before it reads well, so if it were
  // stored before all arguments had been checked, the count below would be 0 and not 1.
  auto bad = dispatch(
      app, "update_menu",
      R"({"recentDocuments":[],"themeMode":"d","kind":"Picker","canReopenClosedTab":false})");
  EXPECT_FALSE(bad.answer->ok);
  EXPECT_EQ(stored.snapshot().size(), 1u);
}

TEST_F(ShellFixture, OpenedDocumentsAreHandedOverOnce) {
  EXPECT_EQ(dispatch(app, "opened_documents_ready").answer->text, "[]");

  auto& state = *app.states().try_get<desktop::OpenedDocumentsState>();
  // The call above already marked the front end as ready. The flag is taken back so that the next
  // paths are queued, as they are during start-up.
  state.value.with([](desktop::OpenedDocuments& o) { o.frontend_ready = false; });
  // The path /n/a.md is given three times, twice in this batch and once in the next, but is handed
  // over once, in the place where it first appeared.
  desktop::queue_opened_documents(app, {"/n/a.md", "/n/b \"q\".md", "/n/a.md"});
  desktop::queue_opened_documents(app, {"/n/a.md"});
  EXPECT_EQ(dispatch(app, "opened_documents_ready").answer->text, R"(["/n/a.md","/n/b \"q\".md"])");
  EXPECT_TRUE(main->events.empty());

  // Once the front end listens, paths go out as an event instead.
  desktop::queue_opened_documents(app, {"/n/c.md"});
  ASSERT_EQ(main->events.size(), 1u);
  EXPECT_EQ(main->events[0],
            std::make_pair(std::string("native:open-documents"), std::string(R"(["/n/c.md"])")));
  // A path sent as an event is not queued as well, otherwise the page would open it twice.
  EXPECT_EQ(dispatch(app, "opened_documents_ready").answer->text, "[]");
}

TEST_F(ShellFixture, SettingsReadyTakesThePendingFlag) {
  // Sets by hand the flag that a settings choice leaves when no window is open. The first
  // settings_ready takes it and clears it, so the second answers false.
  app.states().try_get<desktop::PendingSettingsState>()->requested.with(
      [](bool& requested) { requested = true; });
  EXPECT_EQ(dispatch(app, "settings_ready").answer->text, "true");
  EXPECT_EQ(dispatch(app, "settings_ready").answer->text, "false");
}

TEST_F(ShellFixture, WorkspaceAppearanceFollowsTheCallerExceptThePicker) {
  auto picker = app.add_window("picker");
  EXPECT_EQ(dispatch(app, "set_workspace_appearance", R"({"dark":true})", "picker").answer->text,
            "null");
  // The command still answers null for the picker, so only the window's unset theme shows that the
  // request had no effect.
  EXPECT_FALSE(picker->theme().has_value());

  EXPECT_EQ(dispatch(app, "set_workspace_appearance", R"({"dark":true})").answer->text, "null");
  EXPECT_EQ(main->theme(), framework::Theme::dark);
  dispatch(app, "set_workspace_appearance", R"({"dark":false})");
  EXPECT_EQ(main->theme(), framework::Theme::light);
}

TEST_F(ShellFixture, WindowCommandsNeedTheCallingWindow) {
  // No window has the label "gone". One argument object serves all three commands, since keys that
  // a command does not read are ignored.
  for (const char* command :
       {"prepare_native_window", "set_workspace_appearance", "startup_surface_committed"}) {
    auto outcome = dispatch(app, command, R"({"dark":true,"state":"ready"})", "gone");
    EXPECT_EQ(outcome.answer->text, "current webview is not a WebviewWindow") << command;
  }
  // The same command succeeds from main, so the errors above come from the missing window and not
  // from the command.
  EXPECT_EQ(dispatch(app, "prepare_native_window", "{}").answer->text, "null");
}

TEST(Dispatch, MissingStatesNameTheirKeyAndTheCommand) {
  FakeApp app;  // nothing registered
  const std::pair<const char*, const char*> cases[] = {
      {"workspace_index_status", "manager"},
      {"create_agent_bridge_link", "bridge"},
      {"pdf_export_job", "state"},
      {"opened_documents_ready", "state"},
  };
  for (const auto& [command, key] : cases) {
    // The expected text is built by the framework's own function, so this checks the key and the
    // command name passed to it, not a second copy of the wording.
    EXPECT_EQ(dispatch(app, command, R"({"path":"/a","id":"1"})").answer->text,
              framework::missing_state_error(key, command));
  }
}

TEST_F(ShellFixture, FixedAnswersOfThisPlatform) {
  // The quotes belong to the answer, because a returned string is JSON text; the refusal after it
  // is plain text.
  EXPECT_EQ(dispatch(app, "windows_backdrop").answer->text, R"("none")");
  EXPECT_EQ(
      dispatch(app, "register_session_window", R"({"label":"picker","path":"/w"})").answer->text,
      "picker windows are not tracked in the session");
}

TEST_F(ShellFixture, ThrowingBodiesAreAnsweredWithTheirPrefix) {
  // Replaces the body of each entry below. The exception has to be turned into an answer in
  // whichever run mode the body was started.
  auto throwing = [](const desktop::CommandCall&) -> desktop::Answer {
    throw std::runtime_error("boom");
  };
  // The first entry has a fourth field, which gives the prefix "index search task failed". The
  // other two leave it out and get "command", their name and "failed" instead.
  const std::pair<desktop::CommandEntry, const char*> cases[] = {
      {{"workspace_index_search", desktop::RunMode::blocking, throwing, "index search"},
       "index search task failed: boom"},
      {{"export_pdf", desktop::RunMode::async, throwing}, "command export_pdf failed: boom"},
      {{"quit_ready", desktop::RunMode::sync, throwing}, "command quit_ready failed: boom"},
  };
  for (const auto& [entry, expected] : cases) {
    auto call = invocation(app, std::string(entry.name), "{}");
    ReplyProbe probe(call.command);
    desktop::dispatch_entry(entry, call, probe.reply());
    auto answer = probe.wait();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->text, expected);
    EXPECT_EQ(probe.count(), 1u);
  }
}

TEST_F(ShellFixture, QuitReadyLetsTheExitGoOnceEveryWindowAnswered) {
  auto& gate = *app.states().try_get<desktop::QuitGate>();
  // Outside a quit handshake the command is answered but not counted, so an early call cannot fill
  // up a later handshake.
  EXPECT_EQ(dispatch(app, "quit_ready").answer->text, "null");  // no handshake yet
  EXPECT_EQ(gate.answered.load(), 0u);

  gate.prompting = true;
  // Two different labels have to answer. Counting goes by label alone, as no window called
  // "second" exists in this test.
  gate.expected = 2;
  dispatch(app, "quit_ready", "{}", "main");
  dispatch(app, "quit_ready", "{}", "main");          // the same window twice counts once
  dispatch(app, "quit_ready", "{}", "pdf-export-1");  // print windows are not counted
  EXPECT_TRUE(app.exit_requests.empty());
  // The second distinct label completes the count of two: exit is requested with code 0 and the
  // gate is opened.
  dispatch(app, "quit_ready", "{}", "second");
  EXPECT_EQ(app.exit_requests, std::vector<int>{0});
  EXPECT_TRUE(gate.exit_allowed.load());
  // A late answer must not request the exit again, so the list still holds a single 0.
  dispatch(app, "quit_ready", "{}", "third");
  EXPECT_EQ(app.exit_requests, std::vector<int>{0});
}

}  // namespace
}  // namespace lirn::test
