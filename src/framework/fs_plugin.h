#pragma once
// The file-system plugin ("plugin:fs|..."): text and binary reads and
// writes, exists, mkdir, remove, rename, copy, stat, read_dir and recursive
// watching. Paths must be absolute. Writes never truncate a file in place:
// they go to a hidden temporary sibling that is renamed over the target.
// Flags may be sent at the top level or inside "options":
//   write_text_file / write_file {createNew}: exclusive create, fails with
//     "... File exists" when the name is taken;
//   rename {noReplace}: never replaces an existing target (same error text);
//   mkdir / remove {recursive}.
// stat answers {isFile, isDirectory, isSymlink, size, mtimeMs, ...}.
//
// watch {path | paths, recursive} answers an id; unwatch {id}. Events go to
// the calling window as "fs://watch/{id}" with the payload
// {"type": "create"|"remove"|"modify-data"|"modify-rename"|"modify-other",
//  "paths": [...]}. Dot folders and node_modules get no watch of their own; a
// file is watched through its folder, so saves by rename keep being seen.

#include "framework/app.h"

namespace lirn::framework {

Plugin fs_plugin();

}  // namespace lirn::framework
