#pragma once

// The helper program's loopback HTTP client: the health probe and the
// registration, with the agent-sandbox case told apart.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/setup/loopback_http.h"

namespace lirn::bridge::cli {

inline constexpr std::string_view kNotAnswering =
    "Lirn Bridge is not answering yet. If Lirn just updated or launched, the helper is restarting "
    "\u2014 wait a "
    "few seconds and try again. If it persists, repair Agent Bridge in Lirn's settings.";

struct MessageError {
  std::string text;
};
// The system refused a loopback call (an agent sandbox); the port when known.
struct AccessBlocked {
  std::optional<std::uint16_t> port;
};
using BridgeCallError = std::variant<MessageError, AccessBlocked>;

std::string sandbox_blocked_message(std::optional<std::uint16_t> port);
std::string bridge_call_error_text(const BridgeCallError& error);
BridgeCallError message_error(std::string text);

using BridgeReply = setup::LoopbackReply;

std::expected<BridgeReply, BridgeCallError> send_bridge_request(
    std::uint16_t port, std::string_view method, std::string_view target,
    std::optional<std::string_view> body);

// The mapping of a failed exchange (split out for tests).
BridgeCallError bridge_call_error_of(std::uint16_t port, const setup::LoopbackFailure& failure);

}  // namespace lirn::bridge::cli
