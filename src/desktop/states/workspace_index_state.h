#pragma once

#include <memory>

#include "workspace_index/manager.h"

namespace lirn::desktop {

using workspace_index::WorkspaceIndexManager;

// The sixth managed state: the index manager, shared by reference counting
// with the index's own background jobs. Registered under this type.
using WorkspaceIndexManagerState = std::shared_ptr<WorkspaceIndexManager>;

}  // namespace lirn::desktop
