#pragma once

// The freedesktop Trash, written directly: the item moves to <trash>/files
// under a unique name and <trash>/info/<name>.trashinfo records where it came
// from, so any file manager can restore it.

#include <expected>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace lirn::files {

struct TrashedItem {
  std::string trash_dir;  // the Trash folder used (holding files/ and info/)
  std::string name;       // the item's name inside files/ (info/<name>.trashinfo)
};

// Moves the file or folder at the absolute `path` (a link is trashed as the
// link itself) to the Trash of its file system: the home Trash in
// $XDG_DATA_HOME/Trash when on the same device, else $topdir/.Trash/$uid
// (an admin-made sticky .Trash) or $topdir/.Trash-$uid. Never replaces an
// item already in the Trash. The error is the whole text for the user:
// "Failed to move to trash: " + the reason.
std::expected<TrashedItem, std::string> move_path_to_trash(
    std::string_view path, const platform::Environment& env = platform::process_environment());

// The Path= value: every byte but unreserved ones and "/" as %XX.
std::string trash_info_path_text(std::string_view path);

}  // namespace lirn::files
