#pragma once

namespace lirn::desktop {

// The kind of page a window shows, as update_menu receives it.
enum class WindowKind { workspace, document, picker };

}  // namespace lirn::desktop
