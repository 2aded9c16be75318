/*
 * Reads real files from a temporary directory to check the contents read_file returns and the
 * failing call, errno and kind that its error keeps.
 */
#include "common/read_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/temp_dir.h"

namespace lirn {
namespace {

TEST(ReadFile, WholeFileOrItsHead) {
  test::ScopedTempDir dir;
  std::string big(200'000, 'x');
  big += "end";
  test::write_file(dir / "big", big);
  test::write_file(dir / "empty", "");
  EXPECT_EQ(lirn::read_file(dir / "big"), big) << "longer than one read";
  EXPECT_EQ(lirn::read_file(dir / "big", 5), "xxxxx");
  EXPECT_EQ(lirn::read_file(dir / "empty"), "");
  // The size reported for such a file says nothing about its content, so the reader has to read
  // until the end.
  EXPECT_EQ(lirn::read_file("/proc/self/stat")->empty(), false) << "a file the system sizes as 0";
}

TEST(ReadFile, FailuresKeepTheirCallAndErrno) {
  test::ScopedTempDir dir;
  test::write_file(dir / "closed", "secret");
  ::chmod((dir / "closed").c_str(), 0);
  struct Case {
    std::filesystem::path path;
    const char* step;
    int code;
    FileErrorKind kind;
  };
  // A directory can be opened for reading and fails only at the read, so its step differs from
  // that of the missing paths.
  const Case cases[] = {
      {dir / "missing", "open", ENOENT, FileErrorKind::not_found},
      {dir / "missing" / "below", "open", ENOENT, FileErrorKind::not_found},
      {dir.path(), "read", EISDIR, FileErrorKind::other},
  };
  for (const auto& c : cases) {
    auto read = lirn::read_file(c.path);
    ASSERT_FALSE(read) << c.path;
    EXPECT_EQ(read.error().step, c.step) << c.path;
    EXPECT_EQ(read.error().code, c.code) << c.path;
    EXPECT_EQ(read.error().kind, c.kind) << c.path;
    EXPECT_EQ(read.error().message,
              std::string(c.step) + " " + c.path.string() + ": " + std::strerror(c.code));
  }
  // Root may read a file of mode 0, so the permission failure can be expected only from other
  // users.
  if (::geteuid() != 0) {
    auto closed = lirn::read_file(dir / "closed");
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().kind, FileErrorKind::permission);
  }
}

}  // namespace
}  // namespace lirn
