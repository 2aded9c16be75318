#pragma once

#include <cstdint>
#include <string_view>

namespace lirn {

// The loopback host name that local document links use; the desktop builds
// links on it and the local proxy serves only it.
inline constexpr std::string_view kLocalLinkHost = "lirn.localhost";

// The port the managed local link proxy listens on, so links need none.
inline constexpr std::uint16_t kLocalLinkProxyPort = 80;

}  // namespace lirn
