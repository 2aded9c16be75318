/*
 * Builds small real folders in a temporary directory, reads them with build_workspace_tree and
 * checks the result. A read yields nested entries plus a flat list of tool directories, or an
 * error text. workspace_tree_json turns such a tree into JSON, and commands::read_workspace_tree
 * goes from a root path straight to that JSON. Listing order depends on the file system, so the
 * tests sort names or look entries up by name before comparing.
 */
#include "files/workspace_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "common/utf8.h"
#include "files/commands.h"
#include "fixture_helpers.h"
#include "support/temp_dir.h"

namespace lirn::files {
namespace {

using lirn::test::ScopedTempDir;
using lirn::test::write_file;
namespace ft = lirn::files::test;

// A tag file that starts with this signature marks its folder as a cache: the folder is then
// expected in toolDirs and not among the entries. The file name alone is not enough, which
// "badcache" checks.
constexpr std::string_view kCacheTag = "Signature: 8a477f597d28d172789f06886806bc55\n# cache\n";

// Maps names to pointers into `entries`, so the vector must outlive the map and stay unchanged.
// Looking up an absent name with [] inserts a null pointer, so the tests check the list of names
// before they dereference.
std::map<std::string, const WorkspaceTreeEntry*> by_name(
    const std::vector<WorkspaceTreeEntry>& entries) {
  std::map<std::string, const WorkspaceTreeEntry*> out;
  for (const auto& e : entries) out[e.name] = &e;
  return out;
}

// Sorted names: the listing order is the file system's own.
std::vector<std::string> names(const std::vector<WorkspaceTreeEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  std::sort(out.begin(), out.end());
  return out;
}

using Names = std::vector<std::string>;

TEST(WorkspaceTree, ListsFoldersAndNoteFilesOnly) {
  ScopedTempDir dir;
  const auto root = dir.path().string();
  // The mixed-case endings check that extensions are matched without regard to case.
  // "node_modules.md" is a plain note whose name merely begins like a tool folder. "venv" counts
  // as a tool folder because it holds a pyvenv.cfg.
  for (const char* f :
       {"a.md", "Data.TSV", "log.NDJSON", "readme.txt", "Report.PDF", "photo.png", "noext", ".env",
        "sub/b.MD", ".git/HEAD.md", ".obsidian/app.json", "node_modules/x.md", "node_modules.md",
        "images/only.png", "venv/pyvenv.cfg", "venv/inside.md", "badcache/keep.md"}) {
    write_file(dir / f, "x");
  }
  write_file(dir / "cache/CACHEDIR.TAG", std::string(kCacheTag));
  write_file(dir / "cache/inside.md", "x");
  write_file(dir / "badcache/CACHEDIR.TAG", "not the signature");
  ft::make_dir(dir / "empty");
  ft::make_link(dir / "a.md", dir / "link.md");
  ft::make_link(dir / "sub", dir / "linkdir");
  ft::make_link(dir / "missing.md", dir / "dangling.md");
  // The FIFO has a note's extension but is not a regular file, so the name alone must not get it
  // listed.
  ft::make_fifo(dir / "pipe.md");

  auto tree = build_workspace_tree(root);
  ASSERT_TRUE(tree) << tree.error();
  // The sort is by byte value, which puts "Data.TSV" before "a.md".
  EXPECT_EQ(names(tree->entries), (Names{"Data.TSV", "a.md", "badcache", "empty", "images",
                                         "log.NDJSON", "node_modules.md", "readme.txt", "sub"}));
  auto top = by_name(tree->entries);
  EXPECT_EQ(top["a.md"]->path, root + "/a.md");
  EXPECT_EQ(top["sub"]->path, root + "/sub");
  ASSERT_EQ(top["sub"]->children->size(), 1u);
  EXPECT_EQ((*top["sub"]->children)[0].path, root + "/sub/b.MD");
  EXPECT_EQ(names(*top["badcache"]->children), Names{"keep.md"});
  EXPECT_TRUE(top["empty"]->children->empty());
  // "images" holds just a .png: the file is dropped, yet its folder stays listed, with a children
  // list that is present and empty.
  EXPECT_TRUE(top["images"]->children->empty());

  // Files carry a time and no children; folders the reverse.
  for (const auto& e : tree->entries) {
    EXPECT_EQ(e.isDirectory, e.children.has_value()) << e.name;
    // This holds here because the files were just written. A file dated before 1970 has no time
    // either, as ModificationTimes checks.
    EXPECT_EQ(!e.isDirectory, e.mtimeMs.has_value()) << e.name;
  }

  // Only tool directories are reported; hidden and node_modules ones are not.
  auto tools = tree->toolDirs;
  std::sort(tools.begin(), tools.end());
  EXPECT_EQ(tools, (Names{root + "/cache", root + "/venv"}));
}

TEST(WorkspaceTree, JoinsUnderTheRootTextAsSent) {
  ScopedTempDir dir;
  write_file(dir / "n/a.md", "x");
  write_file(dir / "n/sub/b.md", "x");
  // The root already ends in a slash and is joined as it stands, so the expected paths hold a
  // double slash, such as "n//a.md". The caller can then match entries by the exact text it sent.
  const auto sent = (dir / "n").string() + "/";
  auto tree = build_workspace_tree(sent);
  ASSERT_TRUE(tree) << tree.error();
  auto top = by_name(tree->entries);
  EXPECT_EQ(top["a.md"]->path, sent + "/a.md");
  EXPECT_EQ((*top["sub"]->children)[0].path, sent + "/sub/b.md");

  // A root reached through a link is followed; only links inside are skipped.
  ft::make_link(dir / "n", dir / "alias");
  auto via_link = build_workspace_tree((dir / "alias").string());
  ASSERT_TRUE(via_link) << via_link.error();
  EXPECT_EQ(names(via_link->entries), (Names{"a.md", "sub"}));
}

// The sidebar re-reads one changed folder and splices it in place of the
// same branch of its cached whole read: both must agree entry for entry.
void expect_same_entries(const std::vector<WorkspaceTreeEntry>& a,
                         const std::vector<WorkspaceTreeEntry>& b, const std::string& where) {
  // Sorts pointers instead of entries, which avoids copying whole subtrees. Paths are distinct
  // within one folder, so both sides end up in the same order.
  auto sorted = [](std::vector<const WorkspaceTreeEntry*> v) {
    std::sort(v.begin(), v.end(), [](auto* x, auto* y) { return x->path < y->path; });
    return v;
  };
  std::vector<const WorkspaceTreeEntry*> pa, pb;
  for (const auto& e : a) pa.push_back(&e);
  for (const auto& e : b) pb.push_back(&e);
  pa = sorted(pa);
  pb = sorted(pb);
  // The loop below indexes both lists with one counter, so a difference in size has to stop here.
  // ASSERT leaves just this call of the helper; an outer level goes on with its next entry.
  ASSERT_EQ(pa.size(), pb.size()) << where;
  for (std::size_t i = 0; i < pa.size(); ++i) {
    EXPECT_EQ(pa[i]->path, pb[i]->path) << where;
    EXPECT_EQ(pa[i]->name, pb[i]->name) << where;
    EXPECT_EQ(pa[i]->isDirectory, pb[i]->isDirectory) << where;
    EXPECT_EQ(pa[i]->mtimeMs, pb[i]->mtimeMs) << pa[i]->path;
    ASSERT_EQ(pa[i]->children.has_value(), pb[i]->children.has_value()) << pa[i]->path;
    if (pa[i]->children) expect_same_entries(*pa[i]->children, *pb[i]->children, pa[i]->path);
  }
}

TEST(WorkspaceTree, AFolderReadAloneEqualsItsBranchOfTheWholeRead) {
  ScopedTempDir dir;
  const auto root = dir.path().string();
  for (const char* f :
       {"top.md", "a/n.md", "a/b/deep.md", "a/b/.hidden/x.md", "a/b/node_modules/x.md",
        "a/b/venv/pyvenv.cfg", "a/b/venv/in.md", "a/b/c/x.csv", "a/b/c/skip.bin"}) {
    write_file(dir / f, "x");
  }
  write_file(dir / "a/b/cache/CACHEDIR.TAG", std::string(kCacheTag));
  ft::make_link(dir / "a/n.md", dir / "a/b/link.md");
  // A link back to its own ancestor: following it would descend without end.
  ft::make_link(dir / "a", dir / "a/b/up");
  ft::make_dir(dir / "a/b/empty");
  ft::set_mtime(dir / "a/b/deep.md", 1'600'000'000, 7'000'000);

  auto whole = build_workspace_tree(root);
  ASSERT_TRUE(whole) << whole.error();
  // The map is a temporary, but the pointer taken from it leads into `whole`, which lives until
  // the end of the test.
  const auto* a = by_name(whole->entries)["a"];
  const auto* b = by_name(*a->children)["b"];
  for (const auto* folder : {a, b}) {
    auto part = build_workspace_tree(folder->path);
    ASSERT_TRUE(part) << part.error();
    expect_same_entries(part->entries, *folder->children, folder->path);
    auto tools = part->toolDirs;
    std::sort(tools.begin(), tools.end());
    // Both tool folders lie below a/b, so reading "a" or "b" alone must report the same absolute
    // paths as the whole read.
    EXPECT_EQ(tools, (Names{root + "/a/b/cache", root + "/a/b/venv"}));
  }
  auto tools = whole->toolDirs;
  std::sort(tools.begin(), tools.end());
  EXPECT_EQ(tools, (Names{root + "/a/b/cache", root + "/a/b/venv"}));
}

TEST(WorkspaceTree, NonUtf8NamesAreListedLossily) {
  ScopedTempDir dir;
  // The byte 0xFF cannot occur in UTF-8. It is expected back as U+FFFD, the bytes EF BF BD, in the
  // name and the path alike, so this path no longer spells the name on disk.
  write_file(dir / "caf\xff.md", "x");
  auto tree = build_workspace_tree(dir.path().string());
  ASSERT_TRUE(tree) << tree.error();
  ASSERT_EQ(tree->entries.size(), 1u);
  EXPECT_EQ(tree->entries[0].name, "caf\xEF\xBF\xBD.md");
  EXPECT_EQ(tree->entries[0].path, dir.path().string() + "/caf\xEF\xBF\xBD.md");
  EXPECT_TRUE(is_valid_utf8(workspace_tree_json(*tree)));
}

TEST(WorkspaceTree, ModificationTimes) {
  ScopedTempDir dir;
  write_file(dir / "now.md", "x");
  write_file(dir / "old.md", "x");
  // Nanoseconds are cut to whole milliseconds, not rounded: 123'999'999 ns gives 123, so the
  // expected value ends in 123 and not 124.
  ft::set_mtime(dir / "now.md", 1'700'000'000, 123'999'999);
  // 1000 seconds before 1970: the entry is still listed but carries no time.
  ft::set_mtime(dir / "old.md", -1000);
  auto tree = build_workspace_tree(dir.path().string());
  ASSERT_TRUE(tree) << tree.error();
  auto top = by_name(tree->entries);
  EXPECT_EQ(top["now.md"]->mtimeMs, 1'700'000'000'123.0);
  EXPECT_FALSE(top["old.md"]->mtimeMs.has_value());
}

TEST(WorkspaceTree, RootErrors) {
  ScopedTempDir dir;
  write_file(dir / "file.md", "x");
  const auto missing = (dir / "missing").string();
  const auto file = (dir / "file.md").string();
  EXPECT_EQ(build_workspace_tree(missing).error(),
            "Failed to read workspace root: No such file or directory (os error 2)");
  EXPECT_EQ(build_workspace_tree(file).error(), "Workspace root is not a directory: " + file);
  EXPECT_EQ(commands::read_workspace_tree(file).error(),
            "Workspace root is not a directory: " + file);
  // The text after a NUL would silently be dropped: the folder before it is not listed instead.
  EXPECT_EQ(build_workspace_tree(dir.path().string() + std::string("\0/x", 3)).error(),
            "Failed to read workspace root: Invalid argument (os error 22)");
}

TEST(WorkspaceTreeJson, OmitsAbsentMembers) {
  WorkspaceTree tree;
  WorkspaceTreeEntry file{"a.md", "/r/a.md", false, 1'700'000'000'123.0, std::nullopt};
  WorkspaceTreeEntry old{"o.md", "/r/d/o.md", false, std::nullopt, std::nullopt};
  // A folder without a time that holds a file without one: both must leave out "mtimeMs" instead
  // of writing null.
  WorkspaceTreeEntry folder{"d", "/r/d", true, std::nullopt, std::vector<WorkspaceTreeEntry>{old}};
  WorkspaceTreeEntry empty{"e", "/r/e", true, std::nullopt, std::vector<WorkspaceTreeEntry>{}};
  tree.entries = {file, folder, empty};
  tree.toolDirs = {"/r/venv"};
  // Absent children drop the member, while an empty list is written as []. Whole times keep their
  // ".0".
  EXPECT_EQ(
      workspace_tree_json(tree),
      R"({"entries":[{"name":"a.md","path":"/r/a.md","isDirectory":false,"mtimeMs":1700000000123.0},)"
      R"({"name":"d","path":"/r/d","isDirectory":true,"children":[{"name":"o.md","path":"/r/d/o.md","isDirectory":false}]},)"
      R"({"name":"e","path":"/r/e","isDirectory":true,"children":[]}],"toolDirs":["/r/venv"]})");
  EXPECT_EQ(workspace_tree_json({}), R"({"entries":[],"toolDirs":[]})");
}

TEST(WorkspaceTreeCommand, AnswersTheTreeJson) {
  ScopedTempDir dir;
  write_file(dir / "a.md", "x");
  // 1'000 s and 5'000'000 ns make 1'000'000 + 5 = 1000005 ms.
  ft::set_mtime(dir / "a.md", 1'000, 5'000'000);
  const auto root = dir.path().string();
  auto answer = commands::read_workspace_tree(root);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, R"({"entries":[{"name":"a.md","path":")" + root +
                         R"(/a.md","isDirectory":false,"mtimeMs":1000005.0}],"toolDirs":[]})");
}

}  // namespace
}  // namespace lirn::files
