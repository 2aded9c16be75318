#pragma once

// Whether a local image or a linked document may be opened. Both answer the
// target text exactly as sent, no value when nothing exists there, or the
// error text for the user.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace lirn::files {

using TargetCheck = std::expected<std::optional<std::string>, std::string>;

// In order, the first failing step deciding:
//   "Failed to resolve document resource root: " + os error
//   "Document resource root is not a directory"
//   "Image target is not a supported local image"  (relative, or not png/jpg/jpeg/gif/webp)
//   no value                                       (nothing at the target)
//   "Failed to inspect image target: " + os error
//   "Symlinked local images are not supported"
//   "Image target is not a file"                   (a folder or any non-regular file)
//   "Failed to resolve image target: " + os error
//   "Image target is outside the document resource root"  (canonical forms compared)
TargetCheck resolve_local_image_path(std::string_view resource_root, std::string_view target_path);

// In order:
//   "Linked target is not a supported document"  (relative, or no enabled file kind)
//   no value                                     (nothing at the target)
//   "Failed to inspect linked target: " + os error
//   "Symlinked document links are not supported"
//   "Linked target is not a file"                (a folder or any non-regular file)
// No containment check.
TargetCheck resolve_markdown_link_target(std::string_view target_path);

}  // namespace lirn::files
