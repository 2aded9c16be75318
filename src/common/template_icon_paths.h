#pragma once

#include <array>
#include <string_view>

namespace lirn {

// The front end's two template icons, served by the bridge at these root
// paths and forwarded by the local proxy: the build tool's template icon and
// the desktop framework's template icon.
inline constexpr std::array<std::string_view, 2> kTemplateIconPaths = {"/vite.svg",
                                                                       "/framework.svg"};

}  // namespace lirn
