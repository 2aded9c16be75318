/*
 * Checks which command-line arguments are taken as documents, with real files in a temporary
 * folder made the working directory so that relative names resolve.
 */
#include "desktop/command_line_documents.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace lirn::test {
namespace {

// Restores the previous working directory on destruction, also when a test ends early. Declare it
// after the temporary folder, so that the folder is left before it is removed.
class InDirectory {
 public:
  explicit InDirectory(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

TEST(CommandLineDocuments, KeepsExistingFilesOfEnabledKindsOnce) {
  ScopedTempDir dir;
  for (const char* name :
       {"notes.MD", "data.tsv", "readme.txt", "image.png", "--flag.md", "noext", "bad\xff.md"}) {
    write_file(dir / name, "x");
  }
  std::filesystem::create_directory(dir / "folder.md");
  std::filesystem::create_symlink(dir / "notes.MD", dir / "link.md");
  std::filesystem::create_symlink(dir / "gone.md", dir / "dangling.md");
  InDirectory here(dir.path());

  const std::string absolute = (dir / "notes.MD").string();
  const std::vector<std::string> arguments = {
      "notes.MD",    "--verbose", "folder.md", "missing.md", "image.png",  "-",
      "--",          "data.tsv",  "notes.MD",  absolute,     "readme.txt", "link.md",
      "dangling.md", "--flag.md", "noext",     "",           "bad\xff.md",
  };
  // Duplicates are compared by spelling: the second "notes.MD" is dropped, but its absolute path
  // stays, and so does the link to it.
  EXPECT_EQ(desktop::command_line_documents(arguments),
            (std::vector<std::string>{"notes.MD", "data.tsv", absolute, "readme.txt", "link.md"}));
}

}  // namespace
}  // namespace lirn::test
