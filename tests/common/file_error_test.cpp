/*
 * Checks that a FileError takes its kind from the errno value alone, while its message carries the
 * C library's text. The test switches the process to German messages where they are installed,
 * then builds an error for each errno in a table and compares kind, kind name and message.
 * Classification by matching English text would fail under that setting.
 */
#include "common/file_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace lirn {
namespace {

// Messages in German where the C library has them (C.UTF-8 with LANGUAGE
// set translates; plain "C" never does). Restored afterwards.
class GermanMessages {
 public:
  GermanMessages() {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // setlocale returns a pointer into storage that a later call may overwrite, so the name is
    // copied before the locale is changed.
    saved_ = old ? old : "C";
    std::setlocale(LC_ALL, "C.UTF-8");
    ::setenv("LANGUAGE", "de", 1);
  }
  ~GermanMessages() {
    ::unsetenv("LANGUAGE");
    std::setlocale(LC_ALL, saved_.c_str());
  }

 private:
  std::string saved_;
};

TEST(FileError, TheKindComesFromErrnoWhateverTheTextSays) {
  GermanMessages german;
  // Missing translations only cause a note on stderr. The table still runs, since the path in it
  // contains misleading words in any language.
  if (std::string(std::strerror(ENOSPC)) == "No space left on device")
    std::fprintf(stderr, "no German C library messages here; the kinds are checked all the same\n");
  struct Case {
    int err;
    FileErrorKind kind;
    const char* name;
  };
  for (const Case& c :
       {Case{ENOENT, FileErrorKind::not_found, "not-found"},
        Case{ENOTDIR, FileErrorKind::not_found, "not-found"},
        Case{EACCES, FileErrorKind::permission, "permission"},
        Case{EPERM, FileErrorKind::permission, "permission"},
        Case{EROFS, FileErrorKind::permission, "permission"},
        Case{ENOSPC, FileErrorKind::no_space, "no-space"},
        Case{EDQUOT, FileErrorKind::no_space, "no-space"},
        Case{EEXIST, FileErrorKind::exists, "exists"}, Case{EBUSY, FileErrorKind::busy, "busy"},
        Case{ETXTBSY, FileErrorKind::busy, "busy"}, Case{EIO, FileErrorKind::other, "other"}}) {
    // A path that reads like another failure must not matter.
    auto e = FileError::from_errno("write", "/w/permissions/no space/not found.md", c.err);
    EXPECT_EQ(e.kind, c.kind) << c.err;
    EXPECT_EQ(file_error_kind_name(e.kind), c.name);
    // strerror runs under the same locale as from_errno did, because `german` lives until the test
    // ends, so both give the same language.
    EXPECT_NE(e.message.find(std::strerror(c.err)), std::string::npos) << e.message;
  }
}

}  // namespace
}  // namespace lirn
