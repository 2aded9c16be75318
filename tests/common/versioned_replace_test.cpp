#include "common/versioned_replace.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/crypto/sha256.h"
#include "support/temp_dir.h"

namespace lirn {
namespace {

// Appends `count` lines "<tag>-<i>" to the note the way every client of the
// bridge and the desktop does: read, build the new text, replace on the hash
// read, and on a refusal read again. Gives the number of refusals.
int append_markers(const std::filesystem::path& note, const std::string& tag, int count) {
  int refused = 0;
  for (int i = 0; i < count;) {
    std::string base = test::read_file(note);
    std::string hash = crypto::sha256_hex(base);
    std::string next = base + tag + "-" + std::to_string(i) + "\n";
    auto r = versioned_replace(note, next,
                               [&] { return crypto::sha256_hex(test::read_file(note)) == hash; });
    if (!r) ADD_FAILURE() << r.error().message;
    if (r && *r) {
      ++i;
    } else {
      ++refused;
    }
  }
  return refused;
}

TEST(VersionedReplace, WritesOnlyOverTheBaseVersionAndKeepsTheMode) {
  test::ScopedTempDir dir;
  auto note = dir / "note.md";
  test::write_file(note, "base");
  ::chmod(note.c_str(), 0640);

  auto refused = versioned_replace(note, "mine", [] { return false; });
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->has_value());
  EXPECT_EQ(test::read_file(note), "base");

  auto written = versioned_replace(note, "mine", [] { return true; });
  ASSERT_TRUE(written && *written);
  EXPECT_EQ(test::read_file(note), "mine");
  struct stat st {};
  ASSERT_EQ(::stat(note.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ((*written)->st_ino, st.st_ino);  // the answer describes the file written
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);

  auto missing = versioned_replace(dir / "gone.md", "x", [] { return true; });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, FileErrorKind::not_found);
  EXPECT_FALSE(std::filesystem::exists(dir / "gone.md"));
}

// A program that writes the note in place without the lock (a shell, another
// editor) can come while the new bytes are synced, which takes seconds on a
// busy disk: the check comes after that, just before the rename, so such a
// write is seen and kept, and the synced temporary goes.
TEST(VersionedReplace, TheVersionIsCheckedAfterTheNewBytesAreOnDisk) {
  test::ScopedTempDir dir;
  auto note = dir / "note.md";
  test::write_file(note, "base");
  const std::string base_hash = crypto::sha256_hex("base");
  bool bytes_were_on_disk = false;
  auto r = versioned_replace(note, "mine", [&] {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      if (entry.path() != note && test::read_file(entry.path()) == "mine")
        bytes_were_on_disk = true;
    test::write_file(note, "theirs");  // in place, as a shell's redirection writes
    return crypto::sha256_hex(test::read_file(note)) == base_hash;
  });
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_FALSE(r->has_value());
  EXPECT_TRUE(bytes_were_on_disk);
  EXPECT_EQ(test::read_file(note), "theirs");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// Runs `body` in a child process as the unprivileged user "nobody" and
// gives what it printed; empty when this process cannot change users.
std::string as_nobody(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return {};
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string out = ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0
                          ? body()
                          : "could not become nobody";
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  return out;
}

std::string outcome(const std::expected<std::optional<struct stat>, FileError>& r) {
  if (!r) return std::string(file_error_kind_name(r.error().kind));
  return *r ? "written" : "refused";
}

// Renaming over a note needs only its folder's write permission; a note the
// user made read-only is still never replaced, also by root, whom the
// system lets write anything.
TEST(VersionedReplace, ANoteThatMayNotBeWrittenIsNeverReplaced) {
  test::ScopedTempDir dir;
  for (const ::mode_t mode : {0444, 0400, 0555}) {
    SCOPED_TRACE(mode);
    auto note = dir / "note.md";
    test::write_file(note, "kept");
    ::chmod(note.c_str(), mode);
    auto r = versioned_replace(note, "mine", [] { return true; });
    EXPECT_EQ(outcome(r), "permission");
    EXPECT_EQ(test::read_file(note), "kept");
    struct stat st {};
    ASSERT_EQ(::stat(note.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    // A version check that fails still says so first.
    EXPECT_EQ(outcome(versioned_replace(note, "mine", [] { return false; })), "refused");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
    std::filesystem::remove(note);
  }

  // Anyone else is refused what the system refuses them: a note of another
  // user in a folder everyone may write to.
  ::chmod(dir.path().c_str(), 0777);
  auto theirs = dir / "theirs.md";
  auto own = dir / "own.md";
  test::write_file(theirs, "root's");
  test::write_file(own, "nobody's");
  ::chmod(theirs.c_str(), 0644);
  ::chmod(own.c_str(), 0644);
  if (::chown(own.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "not root";
  std::string seen = as_nobody([&] {
    return outcome(versioned_replace(theirs, "mine", [] { return true; })) + " " +
           outcome(versioned_replace(own, "mine", [] { return true; }));
  });
  EXPECT_EQ(seen, "permission written");
  EXPECT_EQ(test::read_file(theirs), "root's");
  EXPECT_EQ(test::read_file(own), "mine");
}

// Writers in another process and in threads of this one change the note
// under each other's checks; every write that was accepted is in the end.
TEST(VersionedReplace, RacingWritersInProcessesAndThreadsLoseNoAcceptedWrite) {
  test::ScopedTempDir dir;
  auto note = dir / "note.md";
  test::write_file(note, "start\n");
  constexpr int kEach = 150;

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    append_markers(note, "process", kEach);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  std::vector<std::thread> threads;
  std::vector<int> refusals(3);
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back(
        [&, t] { refusals[t] = append_markers(note, "thread" + std::to_string(t), kEach); });
  }
  for (auto& t : threads) t.join();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::istringstream lines(test::read_file(note));
  std::multiset<std::string> seen;
  for (std::string line; std::getline(lines, line);) seen.insert(line);
  EXPECT_EQ(seen.count("start"), 1u);
  for (std::string tag : {"process", "thread0", "thread1", "thread2"}) {
    for (int i = 0; i < kEach; ++i) {
      EXPECT_EQ(seen.count(tag + "-" + std::to_string(i)), 1u) << tag << "-" << i;
    }
  }
  EXPECT_EQ(seen.size(), 1u + 4u * kEach);
  // The writers did meet: some checks were refused and retried.
  EXPECT_GT(refusals[0] + refusals[1] + refusals[2], 0);
}

}  // namespace
}  // namespace lirn
