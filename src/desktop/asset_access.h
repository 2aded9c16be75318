#pragma once
// Which folders the asset scheme may serve images from. The page names the
// workspace and the documents it opened; each is checked here before its
// folder is allowed, so a page can never allow a folder that is not a real
// workspace or the folder of a real document.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "framework/asset_roots.h"

namespace lirn::desktop {

// Allows the workspace folder `workspace_path` (absolute, an existing
// directory). Answers the canonical root allowed.
std::expected<std::string, std::string> allow_workspace_assets(framework::AssetRoots& roots,
                                                               std::string_view workspace_path);

// Allows the images of the open document `document_path`: an absolute path
// to a regular file (not a link) of an enabled file kind. With a
// `workspace_path` that holds the document, the workspace is allowed;
// otherwise the document's own folder. Answers the canonical root allowed.
std::expected<std::string, std::string> allow_document_assets(
    framework::AssetRoots& roots, std::string_view document_path,
    std::optional<std::string_view> workspace_path);

}  // namespace lirn::desktop
