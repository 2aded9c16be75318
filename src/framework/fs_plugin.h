#pragma once
// The file-system plugin ("plugin:fs|..."): text and binary reads and
// writes, exists, mkdir, remove, rename, copy, stat, read_dir and recursive
// watching. Paths must be absolute. Writes never truncate a file in place:
// they go to a hidden temporary sibling that is renamed over the target.
//
// Watch events go to the calling window as "fs://watch/{id}" with the payload
// {"type": "create"|"modify"|"remove"|"rename", "paths": [...]}.

#include "framework/app.h"

namespace lirn::framework {

Plugin fs_plugin();

}  // namespace lirn::framework
