/*
 * Sends commands to the file plugin as the page would, with JSON arguments, and compares the
 * answers with what is on disk. The fixture's call() hands an Invocation to the plugin's handler
 * and blocks until the reply arrives from the file queue. Watch events take another path: the
 * plugin emits them into FakeApp, which records them for wait_for() and for checks under its
 * mutex. One test bypasses call() to send without waiting, and one runs the plugin in a forked
 * child. The last test drives the opener plugin with the same FakeApp.
 */
#include "framework/fs_plugin.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "common/crypto/sha256.h"
#include "common/json/value.h"
#include "framework/plugins.h"
#include "support/temp_dir.h"

namespace lirn::framework {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Records the events a plugin emits; nothing else is needed of the app.
class FakeApp : public AppHandle {
 public:
  StateRegistry& states() override { return framework::states(); }
  // Falls back to the process-wide runtime unless own_runtime is set, so a forked child must set
  // it before its first call.
  Runtime& runtime() override { return own_runtime ? *own_runtime : framework::runtime(); }
  // Runs the function at once on the calling thread, as there is no main loop here to post it to.
  void run_on_main(std::function<void()> fn) override { fn(); }
  void emit(std::string, std::string) override {}
  void emit_to(std::string label, std::string event, std::string payload) override {
    std::lock_guard lock(mutex);
    events.push_back(label + " " + event + " " + payload);
    changed.notify_all();
  }
  void request_exit(int) override {}
  void exit(int) override {}
  std::shared_ptr<Window> window(std::string_view) override { return nullptr; }
  std::vector<std::shared_ptr<Window>> windows() override { return {}; }
  std::shared_ptr<Window> create_window(const WindowOptions&) override { return nullptr; }

  // Generous: a loaded machine delivers events late; a wait ends when they come.
  bool wait_for(const std::string& needle, std::chrono::milliseconds timeout = 60s) {
    std::unique_lock lock(mutex);
    // The whole history is searched, and before the first wait as well, so an event that came
    // early still counts. A needle therefore has to be specific enough not to match an older
    // event.
    return changed.wait_for(lock, timeout, [&] {
      for (const auto& e : events) {
        if (e.find(needle) != std::string::npos) return true;
      }
      return false;
    });
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
  // A forked child has none of the process runtime's threads.
  Runtime* own_runtime = nullptr;
};

// `handled` is false when the plugin does not know the command. With `handled` true, `ok` tells a
// result from a refusal, and `text` holds the JSON result or the error.
struct Answer {
  bool handled = false;
  bool ok = false;
  std::string text;
};

class FsPluginTest : public ::testing::Test {
 protected:
  // Turns the asynchronous handler into a blocking call. `is_bytes` decides whether a bytes
  // payload is attached, so an empty payload can be sent too.
  Answer call(std::string command, const std::string& args_json, std::vector<std::byte> bytes = {},
              bool is_bytes = false) {
    Invocation inv;
    inv.command = std::move(command);
    inv.plugin = "fs";
    inv.window_label = "main";
    inv.app = &app;
    // The parse result is dereferenced unchecked: `args_json` has to be valid JSON.
    inv.args = std::make_shared<const json::Value>(*json::parse_value(args_json));
    if (is_bytes) inv.bytes = std::make_shared<const std::vector<std::byte>>(std::move(bytes));
    // Answered on the plugin's file queue, off the calling thread.
    struct Pending {
      std::mutex mutex;
      std::condition_variable done;
      std::optional<Answer> answer;
    };
    // Shared with the reply callback, so an answer that comes after the wait has timed out still
    // finds its storage alive.
    auto pending = std::make_shared<Pending>();
    Reply reply(inv.command, [pending](bool ok, std::string text) {
      std::lock_guard lock(pending->mutex);
      pending->answer = Answer{true, ok, std::move(text)};
      pending->done.notify_all();
    });
    // A command the plugin does not handle gets no reply, so waiting for one would run into the
    // timeout.
    if (!plugin.handler(inv, reply)) return Answer{};
    std::unique_lock lock(pending->mutex);
    EXPECT_TRUE(pending->done.wait_for(lock, 60s, [&] { return pending->answer.has_value(); }))
        << inv.command << " was not answered";
    // After a timeout the test goes on with a failed answer instead of reading an empty optional.
    return pending->answer.value_or(Answer{true, false, "no answer"});
  }
  std::string p(const std::string& rel) { return (dir.path() / rel).string(); }
  // The path as a quoted JSON string. Nothing is escaped, so names with quotes or backslashes do
  // not work here.
  std::string q(const std::string& rel) { return "\"" + p(rel) + "\""; }

  // Members are destroyed in reverse order, so the plugin goes before the app it emits to.
  FakeApp app;
  Plugin plugin = fs_plugin();
  test::ScopedTempDir dir;
};

TEST_F(FsPluginTest, ReadsTheHeadOfAFileCutAtAWholeCharacter) {
  // "a" then "é" (2 bytes) then "€" (3 bytes).
  test::write_file(dir / "data.csv", "a\xC3\xA9\xE2\x82\xAC");
  // The limit is passed as raw JSON text, which lets the last check send a string where a number
  // belongs.
  const auto head = [&](std::string_view max) {
    return call("read_text_file",
                R"({"path":)" + q("data.csv") + R"(,"maxBytes":)" + std::string(max) + "}");
  };
  // The characters end at bytes 1, 3 and 6. A limit of 2 would split the second one, so just "a"
  // comes back; a limit of 5 drops the two leading bytes of the third. A limit beyond the end
  // returns the whole text.
  struct Case {
    std::string_view max;
    std::string_view text;
  } cases[] = {{"1", "\"a\""},
               {"2", "\"a\""},
               {"3", "\"a\xC3\xA9\""},
               {"5", "\"a\xC3\xA9\""},
               {"6", "\"a\xC3\xA9\xE2\x82\xAC\""},
               {"99", "\"a\xC3\xA9\xE2\x82\xAC\""}};
  for (const auto& c : cases) {
    auto r = head(c.max);
    EXPECT_TRUE(r.ok) << c.max << ": " << r.text;
    EXPECT_EQ(r.text, c.text) << c.max;
  }
  // A limit of zero is refused instead of answered with empty text.
  EXPECT_FALSE(head("0").ok);
  EXPECT_FALSE(head("\"10\"").ok);
}

TEST_F(FsPluginTest, WritesReplaceFilesWholeAndKeepTheirMode) {
  test::write_file(dir / "note.md", "old text that is longer");
  // A mode unlike the usual default for new files shows whether the write carries it over to the
  // replaced file.
  chmod(p("note.md").c_str(), 0640);
  auto w = call("write_text_file", R"({"path":)" + q("note.md") + R"(,"contents":"new"})");
  ASSERT_TRUE(w.ok) << w.text;
  EXPECT_EQ(test::read_file(dir / "note.md"), "new");
  struct stat st {};
  stat(p("note.md").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // No temporary sibling is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  auto r = call("read_text_file", R"({"path":)" + q("note.md") + "}");
  EXPECT_TRUE(r.ok);
  // Text is answered as a JSON string, hence the quotes inside the expected value.
  EXPECT_EQ(r.text, "\"new\"");

  // Through a link the linked file is written and the link stays.
  fs::create_symlink(p("note.md"), p("link.md"));
  ASSERT_TRUE(
      call("write_text_file", R"({"path":)" + q("link.md") + R"(,"contents":"via link"})").ok);
  EXPECT_TRUE(fs::is_symlink(p("link.md")));
  EXPECT_EQ(test::read_file(dir / "note.md"), "via link");

  // Binary writes: raw bytes with the path in the headers, or a byte list.
  std::vector<std::byte> png = {std::byte{0x89}, std::byte{'P'}, std::byte{0}, std::byte{0xFF}};
  ASSERT_TRUE(call("write_file", R"({"path":)" + q("img.png") + "}", png, true).ok);
  // The length is given because the bytes contain a NUL, at which a bare literal would end.
  EXPECT_EQ(test::read_file(dir / "img.png"), std::string("\x89P\0\xFF", 4));
  ASSERT_TRUE(call("write_file", R"({"path":)" + q("b.bin") + R"(,"contents":[1,2,255]})").ok);
  EXPECT_EQ(test::read_file(dir / "b.bin"), "\x01\x02\xFF");
  // 256 does not fit in a byte, and the write is refused rather than stored as 0.
  EXPECT_FALSE(call("write_file", R"({"path":)" + q("c.bin") + R"(,"contents":[256]})").ok);
}

TEST_F(FsPluginTest, FileOperationsAnswerAsTheFileSystemDoes) {
  ASSERT_TRUE(call("mkdir", R"({"path":)" + q("a/b/c") + R"(,"options":{"recursive":true}})").ok);
  EXPECT_TRUE(fs::is_directory(p("a/b/c")));
  EXPECT_FALSE(call("mkdir", R"({"path":)" + q("x/y") + "}").ok);  // parent missing, not recursive
  test::write_file(dir / "a/one.md", "1");
  EXPECT_EQ(call("exists", R"({"path":)" + q("a/one.md") + "}").text, "true");
  EXPECT_EQ(call("exists", R"({"path":)" + q("a/none.md") + "}").text, "false");

  ASSERT_TRUE(
      call("rename", R"({"oldPath":)" + q("a/one.md") + R"(,"newPath":)" + q("a/two.md") + "}").ok);
  ASSERT_TRUE(
      call("copy_file", R"({"fromPath":)" + q("a/two.md") + R"(,"toPath":)" + q("a/three.md") + "}")
          .ok);
  EXPECT_EQ(test::read_file(dir / "a/three.md"), "1");

  auto listing = call("read_dir", R"({"path":)" + q("a") + "}");
  ASSERT_TRUE(listing.ok);
  auto entries = json::parse_value(listing.text);
  ASSERT_TRUE(entries.has_value());
  // The folder "b" and the files two.md and three.md; one.md is gone after the rename.
  EXPECT_EQ(entries->if_array()->size(), 3u);

  auto st = call("stat", R"({"path":)" + q("a/two.md") + "}");
  ASSERT_TRUE(st.ok);
  auto info = *json::parse_value(st.text);
  EXPECT_EQ(*info.find("isFile")->if_bool(), true);
  EXPECT_EQ(*info.find("size")->if_u64(), 1u);

  EXPECT_FALSE(call("remove", R"({"path":)" + q("a") + "}").ok);  // not empty
  ASSERT_TRUE(call("remove", R"({"path":)" + q("a") + R"(,"options":{"recursive":true}})").ok);
  EXPECT_FALSE(fs::exists(p("a")));
}

TEST_F(FsPluginTest, BadArgumentsAreRefusedWithReasons) {
  struct Case {
    std::string command, args, error;
  };
  const Case cases[] = {
      {"read_text_file", "{}",
       "invalid args `path` for command `read_text_file`: command read_text_file missing required "
       "key path"},
      {"read_text_file", R"({"path":5})",
       "invalid args `path` for command `read_text_file`: invalid type: integer `5`, expected a "
       "string"},
      {"read_text_file", R"({"path":"relative.md"})", "path must be absolute: relative.md"},
      {"rename", R"({"oldPath":"/tmp/x"})",
       "invalid args `newPath` for command `rename`: command rename missing required key newPath"},
  };
  for (const auto& c : cases) {
    auto a = call(c.command, c.args);
    // A refusal still counts as handled; that is what sets it apart from the unknown command
    // below.
    EXPECT_TRUE(a.handled);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, c.error);
  }
  EXPECT_FALSE(call("read_file", "{}").handled);  // not ours: the framework answers not found
  // The arguments lack a path as well, but the payload is what gets reported.
  auto bytes = call("read_text_file", "{}", {std::byte{1}}, true);
  EXPECT_EQ(bytes.text, "command read_text_file does not take a bytes payload");
  test::write_file(dir / "bin.md", "\xFF\xFE");
  EXPECT_FALSE(call("read_text_file", R"({"path":)" + q("bin.md") + "}").ok);
  EXPECT_FALSE(call("read_text_file", R"({"path":)" + q("missing.md") + "}").ok);
}

TEST_F(FsPluginTest, RecursiveWatchReportsChangesInNewFolders) {
  fs::create_directories(p("ws/sub"));
  auto w = call("watch", R"({"paths":[)" + q("ws") + R"(],"options":{"recursive":true}})");
  ASSERT_TRUE(w.ok) << w.text;
  // The prefix ties a match to this watch. The space after the id keeps 1 from matching 12.
  std::string event = "main fs://watch/" + w.text + " ";

  test::write_file(dir / "ws/sub/deep.md", "x");
  EXPECT_TRUE(
      app.wait_for(event + R"({"type":"create","paths":[")" + p("ws/sub/deep.md") + "\"]}"));
  fs::create_directory(p("ws/new"));
  EXPECT_TRUE(app.wait_for(R"("create","paths":[")" + p("ws/new") + "\"]"));
  // The folder was created after the watch began, so an event for a file inside it shows that the
  // watch extends to new folders.
  test::write_file(dir / "ws/new/later.md", "y");
  EXPECT_TRUE(app.wait_for(p("ws/new/later.md")));
  fs::rename(p("ws/sub/deep.md"), p("ws/sub/moved.md"));
  // The needle expects the new name as the first path and leaves the end of the list open.
  EXPECT_TRUE(app.wait_for(R"("modify-rename","paths":[")" + p("ws/sub/moved.md")));
  fs::remove(p("ws/sub/moved.md"));
  EXPECT_TRUE(app.wait_for(R"("remove","paths":[")" + p("ws/sub/moved.md")));

  ASSERT_TRUE(call("unwatch", R"({"rid":)" + w.text + "}").ok);
  std::size_t before;
  {
    std::lock_guard lock(app.mutex);
    before = app.events.size();
  }
  test::write_file(dir / "ws/after.md", "z");
  // The absence of an event cannot be waited for, so a fixed pause gives a stray one time to
  // arrive before the counts are compared.
  std::this_thread::sleep_for(200ms);
  std::lock_guard lock(app.mutex);
  EXPECT_EQ(app.events.size(), before);
  EXPECT_FALSE(call("watch", R"({"paths":[)" + q("nowhere") + "]}").ok);
}

// Nothing the page sends as "new" or "rename" may destroy a file that is
// already there; the refusal names "exists" so the page can say why.
TEST_F(FsPluginTest, CreateNewAndNoReplaceNeverTouchAnExistingFile) {
  struct Case {
    const char* name;
    std::string command, args;
    bool ok;
    std::string file, contents;  // what `file` holds afterwards
  };
  // Run before each case, because the successful ones move or add files that the next case expects
  // in their first state.
  auto setup = [&] {
    fs::remove_all(p("d"));
    fs::create_directories(p("d/folder"));
    test::write_file(dir / "d/a.md", "A");
    test::write_file(dir / "d/b.md", "B");
  };
  const auto from_to = [&](const char* a, const char* b) {
    return R"({"oldPath":)" + q(a) + R"(,"newPath":)" + q(b) + R"(,"noReplace":true})";
  };
  // For a refused command, `file` names something that must have survived. "rename onto a file"
  // looks at the target, which still holds "B"; "rename onto a folder" looks at the source, which
  // is still there with "A".
  const Case cases[] = {
      {"rename onto a file", "rename", from_to("d/a.md", "d/b.md"), false, "d/b.md", "B"},
      {"rename onto a folder", "rename", from_to("d/a.md", "d/folder"), false, "d/a.md", "A"},
      {"rename to a free name", "rename", from_to("d/a.md", "d/c.md"), true, "d/c.md", "A"},
      {"move into a folder", "rename", from_to("d/a.md", "d/folder/a.md"), true, "d/folder/a.md",
       "A"},
      {"flag inside options", "rename",
       R"({"oldPath":)" + q("d/a.md") + R"(,"newPath":)" + q("d/b.md") +
           R"(,"options":{"noReplace":true}})",
       false, "d/b.md", "B"},
      {"create over a file", "write_text_file",
       R"({"path":)" + q("d/b.md") + R"(,"contents":"","createNew":true})", false, "d/b.md", "B"},
      {"create a new file", "write_text_file",
       R"({"path":)" + q("d/new.md") + R"(,"contents":"n","createNew":true})", true, "d/new.md",
       "n"},
      {"bytes over a file", "write_file",
       R"({"path":)" + q("d/a.md") + R"(,"contents":[1],"createNew":true})", false, "d/a.md", "A"},
      {"mkdir over a folder", "mkdir", R"({"path":)" + q("d/folder") + "}", false, "d/a.md", "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setup();
    auto a = call(c.command, c.args);
    EXPECT_EQ(a.ok, c.ok) << a.text;
    if (!c.ok) {
      // Looks for the word alone, since the commands may phrase the rest of the refusal
      // differently.
      EXPECT_NE(a.text.find("exists"), std::string::npos) << a.text;
    }
    EXPECT_EQ(test::read_file(dir / c.file), c.contents);
  }
  // Without the flag a rename keeps the file system's own meaning.
  setup();
  // A plain rename replaces its target, so b.md ends up with the text of a.md.
  ASSERT_TRUE(
      call("rename", R"({"oldPath":)" + q("d/a.md") + R"(,"newPath":)" + q("d/b.md") + "}").ok);
  EXPECT_EQ(test::read_file(dir / "d/b.md"), "A");
}

// The shapes the page sends: top-level flags, "path" and "id", mtimeMs.
// Our own save writes a hidden sibling and renames it over the note: the
// note's path must read as changed content, never as a rename in its folder.
TEST_F(FsPluginTest, AnAtomicSaveReadsAsAContentChangeOfTheFile) {
  fs::create_directories(p("ws"));
  test::write_file(dir / "ws/note.md", "1");
  test::write_file(dir / "ws/plain.md", "1");
  auto w = call("watch", R"({"path":)" + q("ws") + R"(,"recursive":true})");
  ASSERT_TRUE(w.ok) << w.text;
  ASSERT_TRUE(call("write_text_file", R"({"path":)" + q("ws/note.md") + R"(,"contents":"2"})").ok);
  // The closing bracket in the needle requires the note to be the one path of the event, with no
  // mention of the hidden sibling.
  EXPECT_TRUE(app.wait_for(R"({"type":"modify-data","paths":[")" + p("ws/note.md") + "\"]}"));
  // A rename between visible names is still structural.
  fs::rename(p("ws/plain.md"), p("ws/renamed.md"));
  EXPECT_TRUE(app.wait_for(R"({"type":"modify-rename","paths":[")" + p("ws/renamed.md") + "\"]}"));
  ASSERT_TRUE(call("unwatch", R"({"id":)" + w.text + "}").ok);
  std::lock_guard lock(app.mutex);
  // Scans the whole record at the end, so it covers the events of the save and of the visible
  // rename. The quote after the path makes the name match in full.
  for (const auto& e : app.events) {
    EXPECT_FALSE(e.find("modify-rename") != std::string::npos &&
                 e.find(p("ws/note.md") + "\"") != std::string::npos)
        << e;
  }
}

TEST_F(FsPluginTest, WatchesAFileThroughItsFolderAndSkipsToolFolders) {
  fs::create_directories(p("ws/.git/objects"));
  fs::create_directories(p("ws/node_modules/pkg"));
  test::write_file(dir / "ws/note.md", "1");
  test::write_file(dir / "ws/other.md", "1");
  auto st = *json::parse_value(call("stat", R"({"path":)" + q("ws/note.md") + "}").text);
  // The time has to be a whole non-negative number; a null pointer here means another JSON type,
  // and the next line dereferences it.
  ASSERT_NE(st.find("mtimeMs")->if_u64(), nullptr);
  EXPECT_GT(*st.find("mtimeMs")->if_u64(), 0u);
  ASSERT_TRUE(call("mkdir", R"({"path":)" + q("ws/x/y") + R"(,"recursive":true})").ok);

  // Two watches overlap on note.md, one on the tree and one on the file. Each has its own id,
  // which is how the checks below tell their events apart.
  auto tree = call("watch", R"({"path":)" + q("ws") + R"(,"recursive":true})");
  ASSERT_TRUE(tree.ok) << tree.text;
  auto file = call("watch", R"({"path":)" + q("ws/note.md") + R"(,"recursive":false})");
  ASSERT_TRUE(file.ok) << file.text;
  std::string file_event = "fs://watch/" + file.text + " ";

  // The writes into the tool folders come before the one to other.md, so that an unwanted event
  // has had its chance by the time the awaited one arrives.
  test::write_file(dir / "ws/.git/objects/blob", "x");
  test::write_file(dir / "ws/node_modules/pkg/index.js", "x");
  test::write_file(dir / "ws/other.md", "2");
  EXPECT_TRUE(app.wait_for(R"({"type":"modify-data","paths":[")" + p("ws/other.md")));
  // A save by rename, as many editors do, is still seen on the file's watch,
  // as a change of the file's content.
  test::write_file(dir / "ws/.note.md.tmp", "2");
  // The rename puts a different inode under the note's name. A watch bound to the old inode would
  // lose the note, which is why its folder is watched.
  fs::rename(p("ws/.note.md.tmp"), p("ws/note.md"));
  EXPECT_TRUE(app.wait_for(file_event + R"({"type":"modify-data","paths":[")" + p("ws/note.md")));
  test::write_file(dir / "ws/note.md", "3");
  EXPECT_TRUE(app.wait_for(file_event + R"({"type":"modify-data")"));

  EXPECT_TRUE(call("unwatch", R"({"id":)" + tree.text + "}").ok);
  EXPECT_TRUE(call("unwatch", R"({"id":)" + file.text + "}").ok);
  std::lock_guard lock(app.mutex);
  for (const auto& e : app.events) {
    EXPECT_EQ(e.find("objects/blob"), std::string::npos) << e;
    EXPECT_EQ(e.find("pkg/index.js"), std::string::npos) << e;
    // The file's watch sees the folder but must pass on nothing about the note's neighbours.
    if (e.find(file_event) != std::string::npos) {
      EXPECT_EQ(e.find("other.md"), std::string::npos) << e;
    }
  }
}

// A save with the hash its text was based on writes only over that version,
// and answers with the version written or the one that is there now.
TEST_F(FsPluginTest, SavesWithAnExpectedHashWriteOnlyOverThatVersion) {
  test::write_file(dir / "note.md", "base");
  chmod(p("note.md").c_str(), 0640);
  const std::string base_hash = crypto::sha256_hex("base");
  // Contents and hash go into the JSON unescaped, which plain words and hex digits allow.
  auto save = [&](const std::string& contents, const std::string& hash, const std::string& path) {
    return call("write_text_file", R"({"path":)" + q(path) + R"(,"contents":")" + contents +
                                       R"(","expectedHash":")" + hash + "\"}");
  };

  auto ok = save("mine", base_hash, "note.md");
  ASSERT_TRUE(ok.ok) << ok.text;
  auto written = *json::parse_value(ok.text);
  EXPECT_EQ(*written.find("hash")->if_string(), crypto::sha256_hex("mine"));
  struct stat st {};
  ASSERT_EQ(stat(p("note.md").c_str(), &st), 0);
  ASSERT_NE(written.find("mtime")->if_u64(), nullptr);
  // The answer's time is in milliseconds with the rest cut off: 5 s and 7'999'999 ns would give
  // 5007. It has to agree with what stat reports for the finished file.
  EXPECT_EQ(*written.find("mtime")->if_u64(),
            static_cast<std::uint64_t>(st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1000000));
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // Someone else wrote meanwhile: nothing is written, the answer is theirs.
  test::write_file(dir / "note.md", "agent");
  // The hash belongs to "mine", the version this caller saved last, while the disk now holds
  // "agent".
  auto stale = save("mine again", crypto::sha256_hex("mine"), "note.md");
  ASSERT_FALSE(stale.ok);
  EXPECT_EQ(test::read_file(dir / "note.md"), "agent");
  auto refusal = *json::parse_value(stale.text);
  EXPECT_EQ(*refusal.find("kind")->if_string(), "stale");
  // The refusal carries the present text and its hash, so the caller can compare the versions and
  // save again without another read.
  const json::Value* current = refusal.find("current");
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(*current->find("content")->if_string(), "agent");
  EXPECT_EQ(*current->find("hash")->if_string(), crypto::sha256_hex("agent"));

  // Through a link the linked file is checked and written; a missing note
  // is not brought back.
  fs::create_symlink(p("note.md"), p("link.md"));
  ASSERT_TRUE(save("via link", crypto::sha256_hex("agent"), "link.md").ok);
  EXPECT_TRUE(fs::is_symlink(p("link.md")));
  EXPECT_EQ(test::read_file(dir / "note.md"), "via link");
  // With no file there is no version to compare, so the kind is "not-found" and not "stale".
  auto gone = save("x", base_hash, "gone.md");
  ASSERT_FALSE(gone.ok);
  EXPECT_EQ(*json::parse_value(gone.text)->find("kind")->if_string(), "not-found");
  EXPECT_FALSE(fs::exists(p("gone.md")));
}

// Takes the "kind" from an error sent as JSON. Any other text comes back marked as plain, so that
// a failed comparison shows the original message.
std::string kind_of(const Answer& a) {
  auto v = json::parse_value(a.text);
  const json::Value* kind = v ? v->find("kind") : nullptr;
  return kind && kind->if_string() ? *kind->if_string() : "(plain: " + a.text + ")";
}

// The kinds come from errno, with the C library's messages in German and
// under folders whose names read like other failures.
TEST_F(FsPluginTest, FileErrorsCarryTheKindOfTheirErrno) {
  // Locale and environment belong to the whole process. The end of the test goes back to the "C"
  // locale, in which a program starts, so that later tests do not compare translated messages.
  std::setlocale(LC_ALL, "C.UTF-8");
  ::setenv("LANGUAGE", "de", 1);
  fs::create_directories(p("permissions/no space"));
  EXPECT_EQ(
      kind_of(call("read_text_file", R"({"path":)" + q("permissions/no space/gone.md") + "}")),
      "not-found");
  // This "no space" folder does not exist at the top level, so the cause is a missing path even
  // though the name suggests a full disk.
  EXPECT_EQ(kind_of(call("stat", R"({"path":)" + q("no space/x.md") + "}")), "not-found");
  test::write_file(dir / "permissions/a.md", "A");
  EXPECT_EQ(kind_of(call("write_text_file", R"({"path":)" + q("permissions/a.md") +
                                                R"(,"contents":"","createNew":true})")),
            "exists");
  EXPECT_EQ(kind_of(call("mkdir", R"({"path":)" + q("permissions") + "}")), "exists");
  // A real ENOSPC from the kernel: /dev/full behind a note's name.
  fs::create_symlink("/dev/full", p("permissions/full.md"));
  // /dev/full fails writes with ENOSPC, and appending through the link reaches the device itself.
  auto full = call("write_text_file",
                   R"({"path":)" + q("permissions/full.md") + R"(,"contents":"x","append":true})");
  EXPECT_EQ(kind_of(full), "no-space");
  // The system's own message stays in the text, in whatever language strerror gives; callers can
  // rely on the kind alone.
  EXPECT_NE(full.text.find(std::strerror(ENOSPC)), std::string::npos) << full.text;
  ::unsetenv("LANGUAGE");
  std::setlocale(LC_ALL, "C");
}

// A note made read-only while open: neither a checked save nor a plain
// write replaces it, though its folder would let a rename through.
TEST_F(FsPluginTest, ANoteMadeReadOnlyIsNeverReplaced) {
  test::write_file(dir / "note.md", "kept");
  chmod(p("note.md").c_str(), 0444);
  // The hash matches the file, so a stale version cannot be the reason for the refusal; what
  // remains is the file's mode.
  const std::string checked = R"({"path":)" + q("note.md") +
                              R"(,"contents":"mine","expectedHash":")" +
                              crypto::sha256_hex("kept") + "\"}";
  const std::string plain = R"({"path":)" + q("note.md") + R"(,"contents":"mine"})";
  for (const std::string& args : {checked, plain}) {
    auto refused = call("write_text_file", args);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(kind_of(refused), "permission") << args;
  }
  EXPECT_EQ(test::read_file(dir / "note.md"), "kept");
  // Just the note is left in the folder: the refused writes leave no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  chmod(p("note.md").c_str(), 0644);
  // The same arguments succeed now, since the refused attempts left the text, and with it the
  // hash, unchanged.
  auto written = call("write_text_file", checked);
  ASSERT_TRUE(written.ok) << written.text;
  EXPECT_EQ(test::read_file(dir / "note.md"), "mine");
}

// A file that is there but holds no UTF-8 text says so, not that it is gone.
TEST_F(FsPluginTest, AFileThatIsNotUtf8TextReadsAsNotText) {
  // The explicit length of 16 keeps the three NUL bytes and what follows them.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // In UTF-8, 0xE9 opens a three-byte sequence, but a space follows, so the first sample is
  // invalid. The second fails at its first byte, 0x89, which can only continue a character.
  for (const std::string& bytes : {std::string("caf\xe9 au lait"), png}) {
    test::write_file(dir / "odd.md", bytes);
    auto r = call("read_text_file", R"({"path":)" + q("odd.md") + "}");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(kind_of(r), "not-text");
    EXPECT_EQ(test::read_file(dir / "odd.md"), bytes);
  }
}

// A whole save into a full file system under a folder named "permissions":
// a tiny tmpfs mounted in a mount namespace of a child process (needs root
// or user namespaces; skipped where neither is there).
TEST_F(FsPluginTest, ASaveIntoAFullFileSystemIsNoSpace) {
  fs::create_directories(p("permissions"));
  // The child reports through this pipe and its exit code, because assertions that fail in it
  // would not reach the parent's test run. Code 77 means the setup was not possible, 0 that the
  // text is the result.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    // _exit runs no destructors, so the child does not delete the temporary folder that the parent
    // still uses.
    auto say = [&](const std::string& text, int code) {
      (void)!::write(pipe_fds[1], text.data(), text.size());
      ::_exit(code);
    };
    // Tries a mount namespace alone first, which needs privileges, and then together with a user
    // namespace, which can grant them.
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      say("no mount namespace", 77);
    // Making the mounts private first keeps the tmpfs from spreading to the parent's namespace. It
    // covers the "permissions" folder and holds 64 KiB.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", p("permissions").c_str(), "tmpfs", 0, "size=64k") != 0)
      say("no tmpfs mount", 77);
    test::write_file(dir / "permissions/note.md", "base");
    Runtime child_runtime(1, 1);  // never joined: the child leaves by _exit
    app.own_runtime = &child_runtime;
    // 256 KiB is four times the size of the mount, so the save cannot fit.
    std::string big(256 * 1024, 'x');
    // Tries both ways of saving, plain and with an expected hash. The hash of "base" matches only
    // while neither attempt has changed the note.
    std::string kinds =
        kind_of(call("write_text_file",
                     R"({"path":)" + q("permissions/note.md") + R"(,"contents":")" + big + "\"}")) +
        " " +
        kind_of(call("write_text_file", R"({"path":)" + q("permissions/note.md") +
                                            R"(,"contents":")" + big + R"(","expectedHash":")" +
                                            crypto::sha256_hex("base") + "\"}"));
    kinds += test::read_file(dir / "permissions/note.md") == "base" ? " kept" : " lost";
    say(kinds, 0);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buf[256];
  // read returns 0 once no write end is open, which is why the parent closes its own copy first;
  // otherwise this loop would not end. Draining the pipe before waitpid also keeps the child from
  // blocking on a full pipe.
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) out.append(buf, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code to interpret, so that fails the test instead of
  // skipping it.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << out;
  EXPECT_EQ(out, "no-space no-space kept");
}

// File calls are answered off the window's thread, yet in the order sent: a
// read sent right behind a write, unawaited, sees the written text.
TEST_F(FsPluginTest, CallsRunOffTheCallingThreadInTheOrderSent) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> answers;
  std::vector<std::thread::id> threads;
  // Like call(), but returns without waiting. The callback refers to the test's local variables,
  // so all replies must have arrived before the test ends.
  auto send = [&](std::string command, const std::string& args_json) {
    Invocation inv;
    inv.command = std::move(command);
    inv.plugin = "fs";
    inv.app = &app;
    inv.args = std::make_shared<const json::Value>(*json::parse_value(args_json));
    Reply reply(inv.command, [&](bool ok, std::string text) {
      std::lock_guard lock(mutex);
      answers.push_back(ok ? text : "error " + text);
      threads.push_back(std::this_thread::get_id());
      changed.notify_all();
    });
    ASSERT_TRUE(plugin.handler(inv, reply));
  };
  // 4 MiB make each write slow enough that a later call running beside it would overtake it and
  // show up out of order.
  const std::string big(4 << 20, 'y');
  for (int i = 0; i < 3; ++i) {
    send("write_text_file",
         R"({"path":)" + q("n.md") + R"(,"contents":")" + big + std::to_string(i) + R"("})");
    send("stat", R"({"path":)" + q("n.md") + "}");
  }
  send("read_text_file", R"({"path":)" + q("n.md") + "}");
  std::unique_lock lock(mutex);
  // Three rounds of write and stat plus the final read make 7 answers.
  ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return answers.size() == 7; }));
  for (auto id : threads) EXPECT_NE(id, std::this_thread::get_id());
  // Even places hold the writes and odd ones the stats. Each text is 4 MiB plus one digit, so
  // every stat must show 4194304 + 1 = 4194305 bytes, the size of a finished write.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(answers[2 * i], "null");
    EXPECT_NE(answers[2 * i + 1].find("\"size\":" + std::to_string(big.size() + 1)),
              std::string::npos)
        << answers[2 * i + 1];
  }
  // The digit 2 comes from the last round, so the read saw the latest of the three texts.
  EXPECT_EQ(answers[6], "\"" + big + "2\"");
}

TEST(OpenerPlugin, OpensOnlyTheAllowedUrlSchemes) {
  FakeApp app;
  Plugin opener = opener_plugin();
  for (std::string url :
       {"file:///etc/passwd", "javascript:alert(1)", "ftp://host/x", "smb://host/share"}) {
    Invocation inv;
    inv.command = "open_url";
    inv.plugin = "opener";
    inv.app = &app;
    inv.args = std::make_shared<const json::Value>(json::Value::Object{{"url", json::Value(url)}});
    std::string error;
    // A success would leave the text empty and fail the comparison below. The result is read right
    // after the handler returns, so the refusal has to be answered within that call.
    Reply reply("open_url", [&](bool ok, std::string text) { error = ok ? "" : text; });
    EXPECT_TRUE(opener.handler(inv, reply));
    EXPECT_EQ(error, "Not allowed to open url " + url);
  }
}

}  // namespace
}  // namespace lirn::framework
