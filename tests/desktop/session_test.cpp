/*
 * Checks how the open workspaces and the document mode survive a restart: SessionState holds them,
 * persist_session writes them to last_session.json, and restore_target_from_bytes turns that file
 * back into what start-up should show. The plain tests call the parser, the writer and the state
 * functions directly. The fixture tests go through dispatch, restore_session and open_workspace on
 * a fake app, then look at the file session_file() points to and at where the main window was
 * sent. A test that depends on the file being absent removes it first.
 */
#include "desktop/session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "data_home.h"
#include "desktop/main_window.h"
#include "desktop/managed_states.h"
#include "dispatch_helpers.h"
#include "fake_app.h"
#include "support/temp_dir.h"

namespace lirn::test {
namespace {

using desktop::RestoreTarget;
using Kind = RestoreTarget::Kind;

std::filesystem::path session_file() { return test_session_file(); }

// A file that cannot be used is not an error for the caller: it gives Kind::nothing with an empty
// path, just like a valid record with nothing to reopen.
TEST(SessionFile, WhatEachFileRestores) {
  struct Case {
    const char* bytes;
    Kind kind;
    const char* path;
  };
  // Version 2 restores the first path of a workspace, so ["/a","/b"] gives /a, and documents only
  // with hasOpenTabs true. Version 1 with mode "documents" and /old still gives a workspace, so
  // the old mode must not be read by the new rules. A repeated key, a missing "paths" or a capital
  // in the mode rejects the whole record. The array rows hold the same fields by position:
  // version, mode, paths, hasOpenTabs; there the mode may also be an object with the name as its
  // key.
  const Case cases[] = {
      {R"({"version":2,"mode":"workspace","paths":["/a","/b"],"hasOpenTabs":false})",
       Kind::workspace, "/a"},
      {R"({"version":2,"mode":"workspace","paths":[]})", Kind::nothing, ""},
      {R"({"version":2,"mode":"documents","paths":[],"hasOpenTabs":false})", Kind::nothing, ""},
      {R"({"version":2,"mode":"documents","paths":[],"hasOpenTabs":true})", Kind::documents, ""},
      {R"({"version":2,"mode":"picker","paths":["/a"]})", Kind::nothing, ""},
      {R"({"version":2,"mode":null,"paths":["/a"]})", Kind::nothing, ""},
      {R"({"version":1,"mode":"documents","paths":["/old"]})", Kind::workspace, "/old"},
      {R"({"version":3,"mode":"workspace","paths":["/a"]})", Kind::nothing, ""},
      {R"({"version":2,"mode":"workspace"})", Kind::nothing, ""},
      {R"({"version":2,"mode":"workspace","paths":["/a"],"paths":["/b"]})", Kind::nothing, ""},
      {R"({"version":2,"mode":"Workspace","paths":["/a"]})", Kind::nothing, ""},
      {R"([2,"workspace",["/arr"]])", Kind::workspace, "/arr"},
      {R"([2,{"documents":null},[],true])", Kind::documents, ""},
      {"", Kind::nothing, ""},
  };
  for (const auto& c : cases) {
    auto target = desktop::restore_target_from_bytes(c.bytes);
    EXPECT_EQ(target.kind, c.kind) << c.bytes;
    EXPECT_EQ(target.path, c.path) << c.bytes;
  }
}

// The layout is part of the contract: two-space indent, fixed key order and no newline at the end.
TEST(SessionFile, WriterBytesAreExactAndReadBack) {
  desktop::SessionRecord record;
  record.mode = desktop::SessionMode::workspace;
  // The path holds a space and quotes, so the writer has to escape it: /w "q" becomes /w \"q\" in
  // the file and must come back without the backslashes.
  record.open_paths = {"/w \"q\""};
  EXPECT_EQ(desktop::serialize_session(record),
            "{\n  \"version\": 2,\n  \"mode\": \"workspace\",\n  \"paths\": [\n    \"/w "
            "\\\"q\\\"\"\n  ],\n"
            "  \"hasOpenTabs\": false\n}");
  auto target = desktop::restore_target_from_bytes(desktop::serialize_session(record));
  EXPECT_EQ(target.kind, Kind::workspace);
  EXPECT_EQ(target.path, "/w \"q\"");
}

TEST(SessionFile, PersistReplacesTheFileAtomicallyAndReportsAnUnwritableDirectory) {
  ScopedTempDir dir;
  desktop::SessionState session;
  desktop::register_active_workspace(session, "/w");
  desktop::persist_session(session, dir.path());
  EXPECT_EQ(read_file(dir / "last_session.json"),
            desktop::serialize_session(session.record.snapshot()));
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename(), "last_session.json");  // no temporary file left
  }
  // A file where the directory should be: the write fails, nothing throws.
  write_file(dir / "blocker", "x");
  // The failure is looked for in the log, so stderr is captured around this one call and the
  // earlier successful write stays out of it.
  testing::internal::CaptureStderr();
  desktop::persist_session(session, dir / "blocker" / "sub");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[lirn] session persist failed: "),
            std::string::npos);
}

TEST(SessionFile, PersistWritesAFileOnlyItsOwnerReads) {
  // The workspace paths are private: 0600 whatever the umask, also over an
  // older 0644 file.
  ScopedTempDir dir;
  // Starting from an existing file matters: opening it and writing in place would keep its 0644
  // bits.
  write_file(dir / "last_session.json", "{}");
  ::chmod((dir / "last_session.json").c_str(), 0644);
  // Under 022 an ordinary create with 0666 ends up as 0644, so 0600 can only come from a mode the
  // writer asks for. The mask belongs to the whole process and is put back right after the write.
  const mode_t old_mask = ::umask(022);
  desktop::SessionState session;
  desktop::register_active_workspace(session, "/w");
  desktop::persist_session(session, dir.path());
  ::umask(old_mask);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "last_session.json").c_str(), &st), 0);
  // st_mode also carries the file type, so only the permission bits are compared.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SessionState, WindowsComeAndGo) {
  desktop::SessionState s;
  // Two windows on one workspace: the path stays until the second closes.
  desktop::register_session_window(s, "w1", "/a");
  desktop::register_session_window(s, "w1", "/other");  // a tracked label keeps its path
  desktop::register_session_window(s, "w2", "/a");
  desktop::register_session_window(s, "w3", "/b");
  auto r = s.record.snapshot();
  // Three labels give two entries: a path is listed once however many windows show it, in the
  // order it was first registered.
  EXPECT_EQ(r.open_paths, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(r.windows.at("w1"), "/a");
  EXPECT_EQ(r.mode, desktop::SessionMode::workspace);

  // Promoting moves the window's path to the front and tells whether the order changed. The first
  // call turns /a, /b into /b, /a; the second finds /b in front already, and an unknown label has
  // no path to move.
  EXPECT_TRUE(desktop::promote_session_window(s, "w3"));
  EXPECT_FALSE(desktop::promote_session_window(s, "w3"));
  EXPECT_FALSE(desktop::promote_session_window(s, "unknown"));
  EXPECT_EQ(s.record.snapshot().open_paths, (std::vector<std::string>{"/b", "/a"}));

  // The path is returned only when its last window goes. w1 leaves while w2 still shows /a, so the
  // result is empty; w2 then releases /a.
  EXPECT_EQ(desktop::unregister_session_window(s, "w1"), std::nullopt);
  EXPECT_EQ(desktop::unregister_session_window(s, "w2"), "/a");
  EXPECT_EQ(desktop::unregister_session_window(s, "w3"), "/b");
  r = s.record.snapshot();
  EXPECT_TRUE(r.open_paths.empty());
  // With the last path gone the mode falls back to picker, which restores nothing at the next
  // start.
  EXPECT_EQ(r.mode, desktop::SessionMode::picker);

  // Sets document mode, the open-tabs flag and an active label first, so that the clear below has
  // all three to reset.
  desktop::register_document_mode(s, true);
  desktop::set_active_session_label(s, "w9");
  EXPECT_EQ(desktop::active_session_label(s), "w9");
  desktop::clear_active_workspace(s);
  r = s.record.snapshot();
  EXPECT_EQ(r.mode, desktop::SessionMode::picker);
  EXPECT_FALSE(r.has_open_tabs);
  EXPECT_EQ(desktop::active_session_label(s), std::nullopt);
}

TEST_F(ShellFixture, SessionCommandsWriteTheFileEveryTime) {
  // Any file found after the first command must then have been written by that command.
  std::filesystem::remove(session_file());
  EXPECT_EQ(dispatch(app, "register_session_window", R"({"label":"w1","path":"/a"})").answer->text,
            "null");
  auto first = read_file(session_file());
  EXPECT_NE(first.find("\"/a\""), std::string::npos);
  // Comparing contents alone could not tell a rewrite from a file left untouched. w1 is already
  // tracked with /a, so the /b below changes no state, yet the file has to reappear with the same
  // bytes.
  std::filesystem::remove(session_file());
  dispatch(app, "register_session_window", R"({"label":"w1","path":"/b"})");
  EXPECT_EQ(read_file(session_file()), first);  // unchanged, but written again
  dispatch(app, "register_document_mode", R"({"hasOpenTabs":true})");
  EXPECT_NE(read_file(session_file()).find("\"documents\""), std::string::npos);
  dispatch(app, "register_active_workspace", R"({"path":"/ws"})");
  EXPECT_EQ(desktop::restore_target_from_bytes(read_file(session_file())).path, "/ws");
  dispatch(app, "clear_active_workspace");
  // The file stays in place after a clear; its record just no longer names anything to reopen.
  EXPECT_EQ(desktop::restore_target_from_bytes(read_file(session_file())).kind, Kind::nothing);
}

struct RestoreFixture : ShellFixture {
  RestoreFixture() {
    std::filesystem::remove(session_file());
    main->current_url = "lirn://localhost/";
  }
  // Hands back what restore_session logged, since a skipped path shows up there and not as a
  // failure.
  std::string restore() {
    testing::internal::CaptureStderr();
    desktop::restore_session(app);
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(RestoreFixture, AnExistingWorkspaceIsReopenedAndRegistered) {
  ScopedTempDir folder;
  auto path = (folder / "My Notes").string();
  std::filesystem::create_directories(path);
  // The path is spliced into the JSON unescaped, which works only while it holds no quotes or
  // backslashes.
  write_file(session_file(), R"({"version":2,"mode":"workspace","paths":[")" + path + R"("]})");
  restore();
  ASSERT_EQ(main->navigations.size(), 1u);
  EXPECT_EQ(main->navigations[0],
            "lirn://localhost/workspace?path=" + desktop::encode_url_path_value(path));
  // The expected URL above is built with the encoder itself, so this literal check is what would
  // catch a space that stays unencoded.
  EXPECT_NE(main->navigations[0].find("My%20Notes"), std::string::npos);
  // Reopening also registers the workspace, so the file now holds the writer's layout in place of
  // the one-line JSON put there above.
  EXPECT_EQ(
      read_file(session_file()),
      desktop::serialize_session(app.states().try_get<desktop::SessionState>()->record.snapshot()));
  EXPECT_EQ(desktop::restore_target_from_bytes(read_file(session_file())).path, path);
  EXPECT_GE(main->focuses, 1);
}

TEST_F(RestoreFixture, AMissingFolderIsLoggedAndTheLibraryShown) {
  const std::string bytes = R"({"version":2,"mode":"workspace","paths":["/no/such/folder"]})";
  write_file(session_file(), bytes);
  auto log = restore();
  EXPECT_NE(log.find("[lirn] skipped missing session path: /no/such/folder\n"), std::string::npos);
  EXPECT_EQ(main->navigations, std::vector<std::string>{"lirn://localhost/"});
  EXPECT_EQ(read_file(session_file()), bytes);  // rewritten only when something registers
}

TEST_F(RestoreFixture, DocumentsAndUnreadableFiles) {
  write_file(session_file(), R"({"version":2,"mode":"documents","paths":[],"hasOpenTabs":true})");
  restore();
  EXPECT_EQ(main->navigations, std::vector<std::string>{"lirn://localhost/documents"});
  // The three parts share one window, whose list of navigations keeps growing until it is emptied.
  main->navigations.clear();

  write_file(session_file(), R"({"version":3})");
  restore();
  EXPECT_EQ(main->navigations,
            std::vector<std::string>{"lirn://localhost/"});  // file exists: library
  main->navigations.clear();

  std::filesystem::remove(session_file());
  restore();
  EXPECT_TRUE(main->navigations.empty());  // no file: stays on its start route
}

TEST(WorkspaceUrl, PathValuesArePercentEncoded) {
  // Slashes stay, so the path remains readable, while & # and + would change the meaning of a
  // query and are encoded. Encoding works on UTF-8 bytes, not characters: ä is C3 A4 and gives
  // %C3%A4.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\My Notes", "C%3A%5CMy%20Notes"},
      {"/home/u/a&b#c+d", "/home/u/a%26b%23c%2Bd"},
      {"/n\xC3\xA4-._~", "/n%C3%A4-._~"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(desktop::encode_url_path_value(in), out) << in;
}

TEST_F(ShellFixture, OpenWorkspaceRegistersEvenWithoutAMainWindow) {
  use_test_data_home();
  // With no main window left to navigate, open_workspace has to create one. It gets the route
  // without an origin and starts hidden.
  main->destroy();
  desktop::open_workspace(app, "/x y");
  ASSERT_EQ(app.created.size(), 1u);
  EXPECT_EQ(app.created[0].url, "/workspace?path=/x%20y");
  EXPECT_FALSE(app.created[0].visible);
  // The session keeps the plain path; percent-encoding is for the URL alone.
  EXPECT_EQ(desktop::restore_target_from_bytes(read_file(session_file())).path, "/x y");
}

}  // namespace
}  // namespace lirn::test
