/*
 * Walks a workspace folder into a nested tree and writes that tree as JSON. The root is checked
 * and opened by path, then the recursion opens subfolders relative to their parent's descriptor.
 * Two paths run side by side: the real one with the bytes on disk, used for the tool directory
 * check, and the joined one in valid UTF-8, which goes into the result. Tool directories are
 * gathered in one list shared by the whole recursion. Serializing first estimates the size, then
 * recurses over the same structure.
 */
#include "files/workspace_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/file_kinds.h"
#include "common/time.h"
#include "common/utf8.h"
#include "files/os_error.h"
#include "workspace_index/walk.h"

namespace lirn::files {
namespace {

bool is_listed_file_name(std::string_view name) {
  const FileKind* kind = file_kind_for_path(name);
  return kind != nullptr && kind->enabled;
}

// Takes ownership of `dirfd`: fdopendir adopts it and closedir closes it, while the failure branch
// closes it by hand. The recursion keeps one descriptor open per level of depth.
std::vector<WorkspaceTreeEntry> walk_fd(int dirfd, const std::string& folder,
                                        std::string_view prefix,
                                        std::vector<std::string>& tool_dirs) {
  std::vector<WorkspaceTreeEntry> entries;
  DIR* dir = ::fdopendir(dirfd);
  if (dir == nullptr) {
    ::close(dirfd);
    return entries;
  }
  while (dirent* item = ::readdir(dir)) {
    const char* raw = item->d_name;
    if (raw[0] == '.' || std::strcmp(raw, "node_modules") == 0) continue;
    // The listing's own type spares a stat for folders and for files of no
    // listed kind; only a file system that gives none is asked per item.
    unsigned char type = item->d_type;
    struct stat st {};
    bool have_stat = false;
    if (type == DT_UNKNOWN) {
      if (::fstatat(::dirfd(dir), raw, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      have_stat = true;
      // Kinds other than link and folder pass as DT_REG for now; the S_ISREG test further down
      // turns away fifos and devices.
      type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_LNK) continue;

    if (type == DT_DIR) {
      // `real` keeps the raw bytes because a lossy name may not exist on disk: a file system
      // lookup with U+FFFD in place of a bad byte would miss the folder.
      std::string real = folder + "/" + raw;
      std::string name = utf8_lossy(raw);
      std::string joined = std::string(prefix) + "/" + name;
      if (workspace_index::is_tool_directory(real)) {
        tool_dirs.push_back(std::move(joined));
        continue;
      }
      WorkspaceTreeEntry entry;
      entry.isDirectory = true;
      // Opening relative to the parent's descriptor stays correct if an ancestor is renamed during
      // the walk, and O_NOFOLLOW refuses a folder that was swapped for a link after it was listed.
      int child = ::openat(::dirfd(dir), raw, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0 && errno == ENOENT) continue;  // gone since it was listed
      // Other open failures, such as a denied permission, keep the folder in the tree with an
      // empty child list. `joined` is moved only after this call, since the recursion uses it as
      // its prefix.
      entry.children =
          child >= 0 ? walk_fd(child, real, joined, tool_dirs) : std::vector<WorkspaceTreeEntry>{};
      entry.name = std::move(name);
      entry.path = std::move(joined);
      entries.push_back(std::move(entry));
      continue;
    }
    std::string name = utf8_lossy(raw);
    if (!is_listed_file_name(name)) continue;
    // The name test comes first so that files of unlisted kinds cost no stat. A file that vanished
    // in the meantime is skipped.
    if (!have_stat && ::fstatat(::dirfd(dir), raw, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Only regular files: a fifo or device named like a note would hang or
    // mislead whoever opens it.
    if (!S_ISREG(st.st_mode)) continue;
    WorkspaceTreeEntry entry;
    if (auto ms = unix_ms_from_timespec(st.st_mtim)) entry.mtimeMs = static_cast<double>(*ms);
    entry.name = std::move(name);
    entry.path = std::string(prefix) + "/" + entry.name;
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  return entries;
}

}  // namespace

std::vector<WorkspaceTreeEntry> walk_workspace_tree(const std::string& folder,
                                                    std::string_view prefix,
                                                    std::vector<std::string>& tool_dirs) {
  // There is no O_NOFOLLOW here, unlike for subfolders, so a root that is a link gets opened.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  return walk_fd(fd, folder, prefix, tool_dirs);
}

std::expected<WorkspaceTree, std::string> build_workspace_tree(std::string_view root) {
  std::string root_text(root);
  struct stat st {};
  // Checked before stat, which would stop at the NUL and examine a different, shorter path.
  if (has_nul(root_text))
    return std::unexpected("Failed to read workspace root: " + os_error_text(EINVAL));
  if (::stat(root_text.c_str(), &st) != 0) {
    return std::unexpected("Failed to read workspace root: " + os_error_text(errno));
  }
  if (!S_ISDIR(st.st_mode))
    return std::unexpected("Workspace root is not a directory: " + root_text);
  WorkspaceTree tree;
  // The root text serves as both the real folder and the prefix, so "/w/" gives entries such as
  // "/w//a.md".
  tree.entries = walk_workspace_tree(root_text, root_text, tree.toolDirs);
  return tree;
}

void serialize_workspace_tree_entry(json::Writer& writer, const WorkspaceTreeEntry& entry) {
  writer.begin_object();
  writer.key("name");
  writer.string(entry.name);
  writer.key("path");
  writer.string(entry.path);
  writer.key("isDirectory");
  writer.boolean(entry.isDirectory);
  if (entry.mtimeMs) {
    writer.key("mtimeMs");
    writer.f64(*entry.mtimeMs);
  }
  // Tests for presence, not for content: an empty folder writes "children":[] while a file has no
  // such key.
  if (entry.children) {
    writer.key("children");
    writer.begin_array();
    for (const auto& child : *entry.children) serialize_workspace_tree_entry(writer, child);
    writer.end_array();
  }
  writer.end_object();
}

void write_workspace_tree(json::Writer& writer, const WorkspaceTree& tree) {
  writer.begin_object();
  writer.key("entries");
  writer.begin_array();
  for (const auto& entry : tree.entries) serialize_workspace_tree_entry(writer, entry);
  writer.end_array();
  writer.key("toolDirs");
  writer.begin_array();
  for (const auto& dir : tree.toolDirs) writer.string(dir);
  writer.end_array();
  writer.end_object();
}

namespace {

// About the size of the entries' JSON: their texts plus the keys and
// punctuation around them.
std::size_t json_size_hint(const std::vector<WorkspaceTreeEntry>& entries) {
  std::size_t size = 2;
  for (const auto& entry : entries) {
    size += entry.name.size() + entry.path.size() + 64;
    if (entry.children) size += json_size_hint(*entry.children) + 12;
  }
  return size;
}

}  // namespace

std::string workspace_tree_json(const WorkspaceTree& tree) {
  auto writer = json::Writer::compact();
  std::size_t hint = json_size_hint(tree.entries) + 32;
  // The 3 stands for two quotes and a comma around each path.
  for (const auto& dir : tree.toolDirs) hint += dir.size() + 3;
  writer.reserve(hint);
  write_workspace_tree(writer, tree);
  // Compact writing only fails on invalid UTF-8, which the lossy names and
  // the IPC-delivered root text cannot hold.
  return std::string(writer.bytes());
}

}  // namespace lirn::files
