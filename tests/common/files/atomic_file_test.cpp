/*
 * Exercises atomic file replacement on a real file system: content goes to a temporary sibling,
 * which is then renamed over the target. The first tests fix how temporaries are named and how a
 * name is read back to its writer, since the cleanup of leftovers depends on that. Later ones
 * cover mode bits, abandoned and killed writers, failures, and many writers at once. Several tests
 * change state of the whole process, such as the umask or the current directory, and must put it
 * back. Children made with fork leave through _exit or a signal, so they never return into the
 * test runner.
 */
#include "common/atomic_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "common/process_start.h"
#include "support/temp_dir.h"

namespace lirn {
namespace {

namespace fs = std::filesystem;

// Lists one level only, temporaries and hidden files included, so comparing the whole set also
// proves that nothing extra was left behind.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  // A failed stat marks the test as failed but does not stop it; the zeroed struct then yields
  // mode 0.
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Drops the file type bits and keeps the permissions with the setuid, setgid and sticky bits.
  return st.st_mode & 07777;
}

// Sets the umask for one test and restores it.
class ScopedUmask {
 public:
  // umask can only be read by setting it, and the call that installs the new mask returns the old
  // one.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(TempSiblingName, BaseFormsAndUniqueForms) {
  struct Case {
    TempNameRule rule;
    const char* name;
    const char* base;          // for pid 912
    std::string unique_start;  // the unique form begins with this and ends in ".tmp"
  } cases[] = {
      {TempNameRule::kAppendTmp, "agent_bridge.json", "agent_bridge.json.tmp",
       "agent_bridge.json."},
      {TempNameRule::kAppendPidTmp, "document_registry.json", "document_registry.json.912.tmp",
       "document_registry.json."},
      {TempNameRule::kReplaceExtensionPidTmp, "bridge_link_ports.json", "bridge_link_ports.912.tmp",
       "bridge_link_ports."},
      {TempNameRule::kReplaceExtensionPidTmp, "noext", "noext.912.tmp", "noext."},
      {TempNameRule::kHiddenBridgePidTmp, "a.md", ".a.md.lirn-bridge-912.tmp",
       ".a.md.lirn-bridge-"},
  };
  const std::string tag_start = std::to_string(::getpid()) + "-";
  for (const auto& c : cases) {
    // The base form takes the pid as an argument, so it is predictable. The unique form adds the
    // real pid and more, so below only its start and end are compared.
    EXPECT_EQ(temp_sibling_name(c.name, c.rule, 912), c.base);
    std::string first = unique_temp_sibling_name(c.name, c.rule);
    std::string second = unique_temp_sibling_name(c.name, c.rule);
    // Two names made by one process must differ, or two threads writing the same target would
    // share a temporary.
    EXPECT_NE(first, second);
    for (const auto& unique : {first, second}) {
      EXPECT_TRUE(unique.starts_with(c.unique_start + tag_start)) << unique;
      EXPECT_TRUE(unique.ends_with(".tmp")) << unique;
    }
  }
  // A document's temporary names its writer: the pid and when it started.
  const std::string document_temp =
      unique_temp_sibling_name("a.md", TempNameRule::kHiddenBridgePidTmp);
  auto written = parse_document_temp_name(document_temp);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->document, "a.md");
  EXPECT_EQ(written->pid, ::getpid());
  // The start ticks tell this process from a later one that gets the same pid.
  EXPECT_EQ(written->start_ticks, own_process_start_ticks());
}

TEST(DocumentTempName, ReadsTheWriterBackAndKnowsOlderForms) {
  struct Case {
    const char* name;
    const char* document;
    pid_t pid;
    // Present only when the name has three numbers after the marker: in 912-3-4567 the first is
    // the pid and the last the start ticks. Names with one or two numbers give no start.
    std::optional<std::uint64_t> start;
  } cases[] = {
      {".a.md.lirn-bridge-912-3-4567.tmp", "a.md", 912, 4567},
      {".big.md.lirn-bridge-25048-2.tmp", "big.md", 25048, std::nullopt},
      {".a.md.lirn-bridge-912.tmp", "a.md", 912, std::nullopt},
      {".x.lirn-bridge-5.tmp.lirn-bridge-7-1-9.tmp", "x.lirn-bridge-5.tmp", 7, 9},
  };
  // In the fourth row the document's own name contains the marker and ".tmp". The last marker must
  // win, which gives pid 7 and start 9 and leaves "x.lirn-bridge-5.tmp" as the document.
  for (const auto& c : cases) {
    auto parsed = parse_document_temp_name(c.name);
    ASSERT_TRUE(parsed) << c.name;
    EXPECT_EQ(parsed->document, c.document);
    EXPECT_EQ(parsed->pid, c.pid);
    EXPECT_EQ(parsed->start_ticks, c.start) << c.name;
  }
  // Each name breaks one part of the form: no leading dot, no document, text after ".tmp", another
  // marker, or a bad number. Bad numbers are empty, signed, zero, a fourth one, or too large for a
  // pid, as 99999999999 is beyond 2147483647. Refusing them matters because a parsed name can lead
  // to deletion.
  for (const char* name :
       {"a.md.lirn-bridge-912.tmp", ".a.md.lirn-bridge-.tmp", ".a.md.lirn-bridge-x.tmp",
        ".a.md.lirn-bridge-1-2-3-4.tmp", ".a.md.lirn-bridge-1.tmp.bak", ".lirn-bridge-1.tmp",
        ".a.md.lirn-bridge-0.tmp", ".a.md.lirn-bridge--1.tmp", ".a.md.lirn-bridge-1-.tmp",
        ".a.md.lirn-bridge-+1.tmp", ".a.md.lirn-bridge-99999999999.tmp", ".a.md.tmp",
        ".a.md.lirn-export-1.tmp", ".a.md.912.tmp"}) {
    EXPECT_FALSE(parse_document_temp_name(name)) << name;
  }
}

// A process that ran and is gone: its pid and start ticks.
std::pair<pid_t, std::uint64_t> ended_process() {
  pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  // Must be read while the child still waits in pause, since its process entry is gone after the
  // kill and waitpid. The waitpid is needed too: without it the child would stay as a zombie and
  // still hold its pid.
  auto start = process_start_ticks(child);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(start);
  return {child, start.value_or(0)};
}

// Sets up one folder with leftovers that must go and look-alikes that must stay, then compares the
// complete listing after a write of a.md and again after a sweep of the folder.
TEST(AbandonedTempFiles, OnlyOursWhoseWriterIsGoneAreRemoved) {
  test::ScopedTempDir tmp;
  const auto [dead, dead_start] = ended_process();
  const pid_t self = ::getpid();
  const std::uint64_t own = own_process_start_ticks();
  // Builds names by hand rather than through unique_temp_sibling_name, so that the test can claim
  // any writer, start time or older form.
  auto name = [](const char* doc, pid_t pid, const std::string& rest) {
    return fmt::format(".{}.lirn-bridge-{}{}.tmp", doc, pid, rest);
  };
  // The order matters: the last entry is given an old file time below through abandoned.back().
  // The entry with own + 1 has a live pid, but its start ticks do not match the process now
  // holding that pid.
  const std::vector<std::string> abandoned = {
      name("a.md", dead, fmt::format("-1-{}", dead_start)),  // killed mid-write
      name("a.md", dead, "-2"),                              // an older build's name
      name("a.md", dead, ""),
      name("a.md", self, fmt::format("-1-{}", own + 1)),  // the pid now runs another process
      name("a.md", self, "-9"),  // older name, written long before this process started
  };
  const std::vector<std::string> kept = {
      "a.md",
      name("a.md", self, fmt::format("-1-{}", own)),  // a write in flight
      name("a.md", self, "-8"),                       // older name, written since we started
      ".a.md.lirn-bridge-x.tmp",
      "other.tmp",
      name("b.md", dead, "-1"),  // another note's, left to its own writes
  };
  for (const auto& file : abandoned) test::write_file(tmp / file, "partial");
  for (const auto& file : kept) test::write_file(tmp / file, "keep");
  const timespec long_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  // A name without start ticks can only be judged by the file's time against the start of this
  // process. Dated an hour back, "-9" counts as left by an earlier holder of the pid, while the
  // fresh "-8" in `kept` does not.
  ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / abandoned.back()).c_str(), long_ago, 0), 0);
  // Named like ours but no regular file.
  const std::string link = name("a.md", dead, "-3");
  const std::string folder = name("a.md", dead, "-4");
  // Both names parse as a dead writer's temporary, so only the check for a regular file keeps them
  // from being removed.
  fs::create_symlink("a.md", tmp / link);
  fs::create_directory(tmp / folder);

  // The next write of a.md clears its leftovers; b.md's wait for b.md.
  ASSERT_TRUE(
      write_file_atomically(tmp / "a.md", "new", {.temp_name = TempNameRule::kHiddenBridgePidTmp})
          .has_value());
  // a.md is already in `kept`: the write replaces its content and adds no name.
  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert({link, folder});
  EXPECT_EQ(names_in(tmp.path()), expected);
  EXPECT_EQ(test::read_file(tmp / "a.md"), "new");

  // The sweep is not tied to one document, so b.md's leftover is now the one file removed. The
  // link and the folder stay.
  EXPECT_EQ(remove_abandoned_temp_files(tmp.path()), 1u);
  expected.erase(name("b.md", dead, "-1"));
  EXPECT_EQ(names_in(tmp.path()), expected);
}

TEST(WriteFileAtomically, CreatesParentsReplacesContentAndLeavesNoTemporary) {
  test::ScopedTempDir tmp;
  const fs::path target = tmp / "a/b/c/store.json";
  ASSERT_TRUE(write_file_atomically(target, "first").has_value());
  EXPECT_EQ(test::read_file(target), "first");
  auto replaced = write_file_atomically(target, std::string(100'000, 'x'),
                                        {.temp_name = TempNameRule::kAppendPidTmp});
  ASSERT_TRUE(replaced.has_value()) << replaced.error();
  // The second content is far longer than the first and is compared whole, so a short write or a
  // remainder of the old text would show.
  EXPECT_EQ(test::read_file(target), std::string(100'000, 'x'));
  EXPECT_EQ(names_in(target.parent_path()), std::set<std::string>{"store.json"});

  // A relative target in the current directory works too (no parent part).
  const fs::path cwd = fs::current_path();
  fs::current_path(tmp.path());
  auto relative = write_file_atomically("plain.json", "{}");
  // Put back before the assertion, which returns from the test when it fails. Otherwise later
  // tests would run in a directory that belongs to this one.
  fs::current_path(cwd);
  ASSERT_TRUE(relative.has_value()) << relative.error();
  EXPECT_EQ(test::read_file(tmp / "plain.json"), "{}");
}

TEST(WriteFileAtomically, ModeBitsDoNotDependOnTheUmask) {
  test::ScopedTempDir tmp;
  {
    // With a mask of 0 nothing is filtered out, so the modes seen are exactly the ones the writer
    // asked for.
    ScopedUmask open_umask(0);
    // A secret replaces a world-readable file and gets a private directory.
    const fs::path secret = tmp / "data/co.corvath.lirn/document_registry.json";
    test::write_file(secret, "old");
    // Makes the old file readable by others on purpose: the 0600 expected below must come from the
    // new file and not be copied from the target.
    ASSERT_EQ(::chmod(secret.c_str(), 0644), 0);
    const fs::path fresh_secret = tmp / "fresh/app/agent_bridge.json";
    for (const auto& path : {secret, fresh_secret}) {
      auto written = write_file_atomically(path, "s", {.secret = true});
      ASSERT_TRUE(written.has_value()) << written.error();
      EXPECT_EQ(mode_of(path), 0600u) << path;
    }
    // Both levels were missing and had to be created, so each must be private, not just the
    // innermost one.
    EXPECT_EQ(mode_of(tmp / "fresh"), 0700u);
    EXPECT_EQ(mode_of(tmp / "fresh/app"), 0700u);

    ASSERT_TRUE(write_file_atomically(tmp / "open/plain.json", "p").has_value());
    EXPECT_EQ(mode_of(tmp / "open/plain.json"), 0666u);
    EXPECT_EQ(mode_of(tmp / "open"), 0777u);
  }
  {
    // An explicit mode (a document keeping its bits) holds under a strict umask.
    ScopedUmask strict_umask(077);
    const fs::path note = tmp / "note.md";
    // Passing 0640 only when the file is created would give 0640 & ~077 = 0600, so the writer has
    // to set the mode in a way the umask cannot reduce.
    auto written = write_file_atomically(
        note, "n", {.temp_name = TempNameRule::kHiddenBridgePidTmp, .mode = 0640});
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(mode_of(note), 0640u);
  }
}

TEST(AtomicFileWriter, TemporaryIsCloseOnExecAndRemovedWhenAbandoned) {
  test::ScopedTempDir tmp;
  const fs::path target = tmp / "x.json";
  // Declared outside the block so that the path can still be checked after the writer has been
  // destroyed.
  fs::path temp;
  {
    auto writer = AtomicFileWriter::begin(target, {.secret = true});
    ASSERT_TRUE(writer.has_value()) << writer.error();
    temp = writer->temp_path();
    EXPECT_EQ(temp.parent_path(), tmp.path());
    EXPECT_EQ(mode_of(temp), 0600u);
    bool found = false;
    // The writer exposes a path but no descriptor here, so the descriptor is found by looking for
    // the link in /proc/self/fd that points to the temporary.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      // The error code overload is used because the listing may hold descriptors whose link cannot
      // be read; those give an empty path and are skipped.
      if (fs::read_symlink(entry.path(), ec) != temp) continue;
      int fd = std::stoi(entry.path().filename());
      EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
      found = true;
    }
    // Without this the loop could match nothing and the close-on-exec check would pass without
    // having run.
    EXPECT_TRUE(found);
    // The writer then goes out of scope without a commit. Its destructor must remove the
    // temporary, and the target must never have appeared.
    ASSERT_TRUE(writer->write("partial").has_value());
  }
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_FALSE(fs::exists(target));
}

TEST(AtomicFileWriter, ProcessKilledBeforeRenameLeavesTheOldFileIntact) {
  test::ScopedTempDir tmp;
  const fs::path target = tmp / "document_registry.json";
  const std::string old_content = "{\n  \"version\": 1\n}";
  ASSERT_TRUE(write_file_atomically(target, old_content).has_value());

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto writer = AtomicFileWriter::begin(target, {.temp_name = TempNameRule::kAppendPidTmp});
    // Exit code 2 reports that the child could not get as far as the kill. The parent demands
    // death by SIGKILL, so that case fails the test instead of passing unnoticed.
    if (!writer || !writer->write("{\n  \"version\": 2, \"half")) ::_exit(2);
    ::kill(::getpid(), SIGKILL);  // dies between the write and the rename
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // SIGKILL cannot be caught, so no destructor ran in the child. This is what separates the case
  // from the abandoned writer tested above.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  EXPECT_EQ(test::read_file(target), old_content);
  // The dead writer's temporary stays behind under its own name; the next
  // writer neither reads it nor trips over it.
  std::set<std::string> names = names_in(tmp.path());
  // Exactly the target and the child's temporary, whose name holds the child's pid and not that of
  // the test.
  ASSERT_EQ(names.size(), 2u);
  const std::string leftover_prefix = "document_registry.json." + std::to_string(child) + "-";
  EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                          [&](const std::string& n) { return n.starts_with(leftover_prefix); }));
  ASSERT_TRUE(write_file_atomically(target, "new", {.temp_name = TempNameRule::kAppendPidTmp}));
  EXPECT_EQ(test::read_file(target), "new");
}

TEST(WriteFileAtomically, FailuresNameTheStepAndLeaveNothingBehind) {
  test::ScopedTempDir tmp;
  test::write_file(tmp / "file", "i am a file");
  // A non-empty directory stands where the target should go, so the temporary can be written but
  // the rename over it must fail.
  fs::create_directories(tmp / "busy/store.json/child");

  struct Case {
    fs::path target;
    const char* error_part;
  } cases[] = {
      {tmp / "file/sub/store.json", "create directory"},
      {tmp / "file/store.json", "Not a directory"},
      {tmp / "busy/store.json", "rename"},
      {tmp / "busy/", "names no file"},
  };
  // The rows fail at different depths: creating a directory below a regular file, opening a
  // temporary inside a regular file, the rename itself, and a target ending in a slash, which has
  // no file name.
  for (const auto& c : cases) {
    auto result = write_file_atomically(c.target, "data");
    ASSERT_FALSE(result.has_value()) << c.target;
    EXPECT_NE(result.error().message.find(c.error_part), std::string::npos) << result.error();
  }
  EXPECT_EQ(test::read_file(tmp / "file"), "i am a file");
  // The failed rename had already made a temporary in this directory, so the listing shows that it
  // was cleaned up.
  EXPECT_EQ(names_in(tmp / "busy"), std::set<std::string>{"store.json"});
}

// Each content names its writer and round, and has a length and filler that
// expose any mix of two writes.
std::string content_for(int writer, int round) {
  std::string head = "writer " + std::to_string(writer) + " round " + std::to_string(round) + "\n";
  // Sizes run from 4096 to 64095 bytes. Writer 1, round 1 gives 112648 % 60000 = 52648, plus 4096
  // = 56744 bytes of filler 'c'. The result depends only on the two arguments, which
  // is_whole_content relies on.
  std::size_t size = 4096 + static_cast<std::size_t>((writer * 7919 + round * 104729) % 60000);
  std::string body(size, static_cast<char>('a' + (writer + round) % 26));
  return head + body + "\nend " + std::to_string(size) + "\n";
}

bool is_whole_content(const std::string& text) {
  int writer = -1, round = -1;
  if (std::sscanf(text.c_str(), "writer %d round %d", &writer, &round) != 2) return false;
  // Rebuilds the full text from the two numbers in the head and compares everything, so a cut,
  // mixed or overlong file fails. An empty file already fails at the sscanf.
  return text == content_for(writer, round);
}

TEST(WriteFileAtomically, ConcurrentWritersInThreadsAndProcessesNeverCorruptTheTarget) {
  test::ScopedTempDir tmp;
  const fs::path target = tmp / "bridge_link_ports.json";
  ASSERT_TRUE(write_file_atomically(target, content_for(0, 0)).has_value());
  constexpr int kRounds = 40;

  // Shared by the child processes and the threads. It reports through its result instead of an
  // assertion, because a failure recorded in a child would never reach the parent.
  auto write_rounds = [&](int writer) {
    for (int round = 1; round <= kRounds; ++round) {
      auto written = write_file_atomically(target, content_for(writer, round),
                                           {.temp_name = TempNameRule::kReplaceExtensionPidTmp});
      if (!written) return false;
    }
    return true;
  };

  // Two other processes first (before any thread exists here), then threads.
  std::vector<pid_t> children;
  for (int writer = 10; writer < 12; ++writer) {
    // Forking comes before the threads because a child gets only the calling thread; a lock held
    // by another thread at that moment would stay locked in it.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(write_rounds(writer) ? 0 : 1);
    children.push_back(child);
  }
  std::atomic<bool> done{false};
  std::atomic<int> bad_reads{0};
  std::thread reader([&] {
    while (!done) {
      // Reads without any lock while the writers run. Since a rename swaps the whole file, each
      // read must see one complete content, old or new.
      if (!is_whole_content(test::read_file(target))) ++bad_reads;
    }
  });
  std::vector<std::thread> threads;
  std::atomic<int> failed_threads{0};
  for (int writer = 1; writer <= 4; ++writer) {
    // `writer` is captured by value because the loop changes it while the threads are already
    // running.
    threads.emplace_back([&, writer] {
      if (!write_rounds(writer)) ++failed_threads;
    });
  }
  for (auto& t : threads) t.join();
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Set only after all threads and both children have ended, so the reader is active through the
  // whole contest.
  done = true;
  reader.join();

  EXPECT_EQ(failed_threads, 0);
  EXPECT_EQ(bad_reads, 0);
  // Which of the six writers finished last is not fixed, so any whole content is right.
  EXPECT_TRUE(is_whole_content(test::read_file(target)));
  EXPECT_EQ(names_in(tmp.path()), std::set<std::string>{"bridge_link_ports.json"});
}

}  // namespace
}  // namespace lirn
