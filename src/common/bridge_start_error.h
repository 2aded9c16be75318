#pragma once

#include <string>
#include <string_view>

namespace lirn {

// The cause a bridge bind refuses a non-loopback address with.
inline constexpr std::string_view kBindAddressMustBeLoopback =
    "bridge bind address must be loopback";

// Why a bridge start failed, carrying the underlying error's own text.
struct BridgeStartError {
  enum class Kind {
    AppDataDirUnavailable,  // resolving the application data directory failed
    LoopbackBindFailed,     // a socket error, or kBindAddressMustBeLoopback
    DiscoveryWriteFailed,   // writing browser_bridge.json failed
    TokenGenerationFailed,  // the secure random source failed
  };

  Kind kind;
  std::string cause;

  // The fixed prefix of the kind followed by the cause, for example
  // "discovery write failed: No space left on device".
  std::string display() const;
};

}  // namespace lirn
