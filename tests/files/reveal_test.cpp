/*
 * Checks how a path is shown in the file manager: a hook is tried first, and without one, or when
 * it fails, a program is started with the parent folder as its argument. The program is a real
 * shell script that records its arguments in a file beside itself, and wait_for_args polls for
 * that file. Bad paths and a program that cannot be started must give an error text.
 */
#include "files/reveal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "support/temp_dir.h"

namespace lirn::files {
namespace {

using lirn::test::read_file;
using lirn::test::ScopedTempDir;
using lirn::test::write_file;
namespace fs = std::filesystem;

// A stand-in file manager that writes each argument it gets on its own line.
std::string make_recorder(const ScopedTempDir& dir) {
  const fs::path script = dir / "open-folder";
  // The script writes under a temporary name and then renames. The waiting test stops as soon as
  // the final name exists, so it must not appear half written.
  write_file(script,
             "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\nmv "
             "\"$0.args.tmp\" \"$0.args\"\n");
  fs::permissions(script, fs::perms::owner_all);
  return script.string();
}

std::string wait_for_args(const std::string& recorder) {
  const fs::path out = recorder + ".args";
  // Waits at most 500 times 10 ms, about five seconds, so a program that did not run cannot hang
  // the test.
  for (int i = 0; i < 500 && !fs::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return read_file(out);
}

TEST(Reveal, FallbackOpensTheParentFolderAsOneArgument) {
  EXPECT_EQ(reveal_fallback_argv("/a b/c \"d\".md", "xdg-open"),
            (std::vector<std::string>{"xdg-open", "/a b"}));
  EXPECT_EQ(reveal_fallback_argv("/a b/folder/", "xdg-open"),
            (std::vector<std::string>{"xdg-open", "/a b"}));
  EXPECT_EQ(reveal_fallback_argv("/top.md", "xdg-open"),
            (std::vector<std::string>{"xdg-open", "/"}));

  ScopedTempDir dir;
  RevealOptions options;
  options.open_folder_program = make_recorder(dir);
  // A shell would act on the quotes and on $(x). Getting the name back unchanged on one line shows
  // that it was passed as a single plain argument.
  const std::string folder = (dir / "a \"b\" $(x) c").string();
  ASSERT_TRUE(reveal_path_in_file_manager(folder + "/note.md", options));
  EXPECT_EQ(wait_for_args(options.open_folder_program), folder + "\n");
}

TEST(Reveal, ShowItemHookComesFirst) {
  ScopedTempDir dir;
  RevealOptions options;
  options.open_folder_program = make_recorder(dir);
  std::string shown;
  options.show_item = [&](std::string_view path) -> std::expected<void, std::string> {
    shown = path;
    return {};
  };
  ASSERT_TRUE(reveal_path_in_file_manager("/ws/a.md", options));
  EXPECT_EQ(shown, "/ws/a.md");
  // An absent file proves little at once, so a wrongly started program gets time to write it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(options.open_folder_program + ".args"));

  // A failing hook (no file manager on the bus) falls back to the folder.
  options.show_item = [](std::string_view) -> std::expected<void, std::string> {
    return std::unexpected("no FileManager1");
  };
  ASSERT_TRUE(reveal_path_in_file_manager("/ws/a.md", options));
  EXPECT_EQ(wait_for_args(options.open_folder_program), "/ws\n");
}

TEST(Reveal, Errors) {
  RevealOptions options;
  options.open_folder_program = "/nonexistent/open-folder";
  EXPECT_EQ(reveal_path_in_file_manager("/ws/a.md", options).error(),
            "Failed to show in the file manager: No such file or directory (os error 2)");
  // The length 9 keeps the part after the zero byte; without it the string would be just "/ws".
  EXPECT_EQ(reveal_path_in_file_manager(std::string("/ws\0/a.md", 9), options).error(),
            "Failed to show in the file manager: Invalid argument (os error 22)");
  EXPECT_EQ(reveal_path_in_file_manager("ws/a.md", options).error(),
            "Failed to show in the file manager: the path is not absolute: ws/a.md");
}

}  // namespace
}  // namespace lirn::files
