#include "common/versioned_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
