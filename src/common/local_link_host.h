#pragma once

#include <string_view>

namespace lirn {

// The loopback host name that local document links use; the desktop builds
// links on it and the local proxy serves only it.
inline constexpr std::string_view kLocalLinkHost = "lirn.localhost";

}  // namespace lirn
