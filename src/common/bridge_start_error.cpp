/*
 * Builds the message for a failed bridge start from a fixed prefix per kind and the stored cause.
 */
#include "common/bridge_start_error.h"

namespace lirn {

std::string BridgeStartError::display() const {
  // Stays empty for a value outside the enum, leaving the cause alone.
  std::string_view prefix;
  switch (kind) {
    case Kind::AppDataDirUnavailable:
      prefix = "app data directory unavailable: ";
      break;
    case Kind::LoopbackBindFailed:
      prefix = "loopback bind failed: ";
      break;
    case Kind::DiscoveryWriteFailed:
      prefix = "discovery write failed: ";
      break;
    case Kind::TokenGenerationFailed:
      prefix = "secure token generation failed: ";
      break;
  }
  std::string text(prefix);
  text += cause;
  return text;
}

}  // namespace lirn
