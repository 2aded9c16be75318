/*
 * Moves files, folders and links to the trash and checks both halves of the result: the item under
 * files/ and its record under info/. The fixture's environment places the home trash inside the
 * temporary directory. restore() undoes a move from the record alone, which proves that the stored
 * path leads back to the original. The last test uses a second file system, whose trash lies
 * outside the temporary directory and needs its own clean-up.
 */
#include "files/trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>

#include "common/percent_encode.h"
#include "files/commands.h"
#include "fixture_helpers.h"
#include "support/temp_dir.h"

namespace lirn::files {
namespace {

using lirn::test::read_file;
using lirn::test::ScopedTempDir;
using lirn::test::write_file;
namespace fs = std::filesystem;
namespace ft = lirn::files::test;

platform::Environment env_with_data_home(const fs::path& data_home) {
  // Captured by value: the caller passes a temporary path, and the lambda lives on inside the
  // returned environment.
  return platform::Environment{[data_home](const char* name) -> std::optional<std::string> {
                                 if (std::string_view(name) == "XDG_DATA_HOME")
                                   return data_home.string();
                                 if (std::string_view(name) == "HOME")
                                   return data_home.parent_path().string();
                                 return std::nullopt;
                               },
                               [] { return std::optional<std::string>(); }};
}

// "YYYY-MM-DDThh:mm:ss".
bool is_local_timestamp(std::string_view text) {
  constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd";
  // The equal length is what makes text[i] valid in the loop. Just the shape is checked, so a
  // month of 99 would pass.
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    // A 'd' in the shape takes any digit and other characters must match themselves. The cast is
    // needed because isdigit is undefined for negative char values.
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i])
      return false;
  }
  return true;
}

struct Info {
  std::string header, path, date;
};

Info read_info(const fs::path& file) {
  std::ifstream in(file);
  Info info;
  std::string line;
  std::getline(in, info.header);
  while (std::getline(in, line)) {
    // The offsets are the lengths of the keys: 5 for "Path=" and 13 for "DeletionDate=".
    if (line.starts_with("Path=")) info.path = line.substr(5);
    if (line.starts_with("DeletionDate=")) info.date = line.substr(13);
  }
  return info;
}

// Puts a trashed item back where its info file says it came from, the way a
// file manager restores it.
fs::path restore(const TrashedItem& item, const fs::path& top = "/") {
  // The name in the trash can differ from the original one, so it serves to find the record, and
  // the original path comes from the record.
  Info info = read_info(fs::path(item.trash_dir) / "info" / (item.name + ".trashinfo"));
  fs::path original = percent_decode(info.path).value();
  // A home trash records absolute paths, for which top plays no part. A trash on another file
  // system records paths relative to its top directory.
  if (original.is_relative()) original = top / original;
  // The item moves before its record is removed. If the rename throws, the record is still there
  // to say where the item belongs.
  fs::rename(fs::path(item.trash_dir) / "files" / item.name, original);
  fs::remove(fs::path(item.trash_dir) / "info" / (item.name + ".trashinfo"));
  return original;
}

class Trash : public ::testing::Test {
 protected:
  fs::path data() const { return dir / "data"; }
  fs::path trash() const { return dir / "data/Trash"; }
  ScopedTempDir dir;
  // Built from dir, so it has to be declared after it.
  platform::Environment env = env_with_data_home(dir / "data");
};

TEST_F(Trash, MovesToTheHomeTrashWithInfoAndRestores) {
  const fs::path note = dir / "ws/my note é.md";
  write_file(note, "hello");
  auto item = move_path_to_trash(note.string(), env);
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->trash_dir, trash().string());
  EXPECT_EQ(item->name, "my note é.md");
  EXPECT_FALSE(fs::exists(note));
  EXPECT_EQ(read_file(trash() / "files/my note é.md"), "hello");

  const fs::path info_file = trash() / "info/my note é.md.trashinfo";
  Info info = read_info(info_file);
  EXPECT_EQ(info.header, "[Trash Info]");
  // Slashes stay as they are, a space becomes %20, and é becomes its two UTF-8 bytes, %C3%A9.
  EXPECT_EQ(info.path, (dir / "ws").string() + "/my%20note%20%C3%A9.md");
  EXPECT_TRUE(is_local_timestamp(info.date)) << info.date;
  struct stat st {};
  ASSERT_EQ(::stat(trash().c_str(), &st), 0);
  // The mask keeps the permission bits alone; the trash must be open to its owner and to nobody
  // else.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_EQ(restore(*item), note);
  EXPECT_EQ(read_file(note), "hello");
}

TEST_F(Trash, SameNameGetsANewNameAndReplacesNothing) {
  write_file(dir / "a/notes.md", "first");
  write_file(dir / "b/notes.md", "second");
  write_file(dir / "c/notes.md", "third");
  ASSERT_TRUE(move_path_to_trash((dir / "a/notes.md").string(), env));
  // A leftover file without an info file still blocks its name.
  write_file(trash() / "files/notes.2.md", "orphan");
  auto second = move_path_to_trash((dir / "b/notes.md").string(), env);
  ASSERT_TRUE(second) << second.error();
  // The number goes before the extension and starts at 2. notes.md is held by the first item and
  // notes.2.md by the orphan, so the next free name is notes.3.md.
  EXPECT_EQ(second->name, "notes.3.md");
  // Passing over the blocked name must not leave a record for it, which would describe the orphan
  // wrongly.
  EXPECT_FALSE(fs::exists(trash() / "info/notes.2.md.trashinfo"));
  EXPECT_EQ(read_file(trash() / "files/notes.md"), "first");
  EXPECT_EQ(read_file(trash() / "files/notes.2.md"), "orphan");
  EXPECT_EQ(read_file(trash() / "files/notes.3.md"), "second");
  EXPECT_EQ(read_info(trash() / "info/notes.3.md.trashinfo").path, (dir / "b/notes.md").string());
  EXPECT_EQ(restore(*second), dir / "b/notes.md");
}

TEST_F(Trash, FoldersLinksAndLongNames) {
  write_file(dir / "ws/folder/inner.md", "in");
  write_file(dir / "ws/target.md", "target");
  ft::make_link(dir / "ws/target.md", dir / "ws/link.md");
  // The name has 253 bytes and fits the usual limit of 255, but with the 10 bytes of ".trashinfo"
  // it would reach 263. The trashed name must therefore shrink to 245 or less, while the record
  // keeps the full path for restoring.
  const std::string long_name = std::string(250, 'n') + ".md";
  write_file(dir / "ws" / long_name, "long");

  auto folder =
      move_path_to_trash((dir / "ws/folder/").string(), env);  // a trailing "/" names the folder
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(read_file(trash() / "files/folder/inner.md"), "in");

  auto link = move_path_to_trash((dir / "ws/link.md").string(), env);
  ASSERT_TRUE(link) << link.error();
  // The link itself moves and is not followed, so its target stays in place.
  EXPECT_TRUE(fs::is_symlink(trash() / "files/link.md"));
  EXPECT_EQ(read_file(dir / "ws/target.md"), "target");

  auto long_item = move_path_to_trash((dir / "ws" / long_name).string(), env);
  ASSERT_TRUE(long_item) << long_item.error();
  EXPECT_LE(long_item->name.size() + std::string(".trashinfo").size(), 255u);
  EXPECT_TRUE(long_item->name.ends_with(".md"));
  EXPECT_EQ(restore(*long_item), dir / "ws" / long_name);
}

TEST_F(Trash, HomeTrashMayBeALink) {
  ft::make_dir(dir / "elsewhere");
  ft::make_dir(data());
  ft::make_link(dir / "elsewhere", trash());
  write_file(dir / "ws/a.md", "x");
  auto item = move_path_to_trash((dir / "ws/a.md").string(), env);
  ASSERT_TRUE(item) << item.error();
  // The answer names the folder behind the link, not the link.
  EXPECT_EQ(item->trash_dir, (dir / "elsewhere").string());
  EXPECT_EQ(read_file(dir / "elsewhere/files/a.md"), "x");
}

TEST_F(Trash, Errors) {
  write_file(dir / "ws/a.md", "x");
  struct Case {
    std::string path, error;
  };
  // "/" and a path ending in ".." do not end in a name that could be kept in the trash, so they
  // get an error of their own.
  const std::vector<Case> cases = {
      {(dir / "ws/missing.md").string(),
       "Failed to move to trash: No such file or directory (os error 2)"},
      {(dir / "nowhere/a.md").string(),
       "Failed to move to trash: No such file or directory (os error 2)"},
      {"ws/a.md", "Failed to move to trash: the path is not absolute: ws/a.md"},
      {"", "Failed to move to trash: the path is not absolute: "},
      {(dir / "ws/a.md").string() + std::string("\0x", 2),
       "Failed to move to trash: Invalid argument (os error 22)"},
      {"/", "Failed to move to trash: this item cannot be moved to the trash: /"},
      {(dir / "ws/..").string(),
       "Failed to move to trash: this item cannot be moved to the trash: " +
           (dir / "ws/..").string()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(commands::move_to_trash(c.path, env).error(), c.error) << c.path;
  }
  ASSERT_TRUE(move_path_to_trash((dir / "ws/a.md").string(), env));
  // Relies on the move just above, which created the trash folder. The folder itself counts as
  // already being in the trash.
  EXPECT_EQ(move_path_to_trash(trash().string(), env).error(),
            "Failed to move to trash: the item is already in the trash: " + trash().string());
  EXPECT_EQ(commands::move_to_trash((dir / "ws").string(), env).value(), "null");
}

// Another file system gets its own $topdir/.Trash-$uid with a relative Path=.
TEST_F(Trash, OtherFileSystemUsesItsTopDirectoryTrash) {
  struct stat shm {
  }, tmp{};
  // The device numbers are compared only after both stat calls have succeeded. The test needs a
  // writable second file system; on the same device the item would go to the home trash.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &tmp) != 0 ||
      shm.st_dev == tmp.st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second writable file system at /dev/shm";
  }
  fs::path top = "/dev/shm";
  // Only a top that is the mount point itself gives a relative path we can predict.
  struct stat parent {};
  ASSERT_EQ(::stat("/dev", &parent), 0);
  if (parent.st_dev == shm.st_dev) GTEST_SKIP() << "/dev/shm is not a mount point";

  const fs::path own_trash = top / (".Trash-" + std::to_string(::getuid()));
  // Noted before the move, because this may be the user's real trash. The clean-up deletes the
  // folder only if the test brought it into being.
  const bool trash_existed = fs::exists(own_trash);
  std::string work = (top / "lirn-trash-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs the writable buffer of a std::string
  // and leaves the real name in work.
  ASSERT_NE(::mkdtemp(work.data()), nullptr);
  const fs::path file = fs::path(work) / "x y.md";
  write_file(file, "shm");

  auto item = move_path_to_trash(file.string(), env);
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->trash_dir, own_trash.string());
  Info info = read_info(own_trash / "info" / (item->name + ".trashinfo"));
  // The path is relative to the top directory: a file in lirn-trash-test-ab12cd is recorded as
  // lirn-trash-test-ab12cd/x%20y.md.
  EXPECT_EQ(info.path, fs::path(work).filename().string() + "/x%20y.md");
  EXPECT_FALSE(fs::exists(trash()));
  EXPECT_EQ(restore(*item, top), file);
  EXPECT_EQ(read_file(file), "shm");

  std::error_code ec;
  // With an error code the removal does not throw, so a failure here does not keep the next line
  // from running.
  fs::remove_all(work, ec);
  if (!trash_existed) fs::remove_all(own_trash, ec);
}

}  // namespace
}  // namespace lirn::files
