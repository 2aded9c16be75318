#pragma once

// The workspace folder as a tree of folders and note files, the way the
// sidebar lists it.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/writer.h"

namespace lirn::files {

struct WorkspaceTreeEntry {
  std::string name;  // own name, UTF-8 (ill-formed bytes become U+FFFD)
  std::string path;  // parent's joined path + "/" + name
  bool isDirectory = false;
  std::optional<double> mtimeMs;                            // files only; absent before the epoch
  std::optional<std::vector<WorkspaceTreeEntry>> children;  // folders only, possibly empty
};

struct WorkspaceTree {
  std::vector<WorkspaceTreeEntry> entries;
  std::vector<std::string> toolDirs;  // joined paths, in the order met
};

// Lists `root` (links followed for the root only). Errors:
//   "Failed to read workspace root: " + os error   (the root cannot be stat'ed)
//   "Workspace root is not a directory: " + root   (root text as sent)
// Joined paths start with the root text exactly as sent (a trailing "/" is
// kept). Names starting with "." and "node_modules" are skipped, links are
// never followed or listed, files are listed only when regular and of an
// enabled file kind, tool directories go to toolDirs unlisted. Listing order
// is the directory's own; nothing inside the walk fails. Blocking.
std::expected<WorkspaceTree, std::string> build_workspace_tree(std::string_view root);

// Entries of `folder` (a real path), joined under `prefix`; tool directories
// met are appended to `tool_dirs`. A folder that cannot be listed gives none.
std::vector<WorkspaceTreeEntry> walk_workspace_tree(const std::string& folder,
                                                    std::string_view prefix,
                                                    std::vector<std::string>& tool_dirs);

// {"name","path","isDirectory"[,"mtimeMs"][,"children"]}; absent members are
// left out, never written as null.
void serialize_workspace_tree_entry(json::Writer& writer, const WorkspaceTreeEntry& entry);
// {"entries":[...],"toolDirs":[...]}.
void write_workspace_tree(json::Writer& writer, const WorkspaceTree& tree);
// The compact JSON text of `tree`.
std::string workspace_tree_json(const WorkspaceTree& tree);

}  // namespace lirn::files
