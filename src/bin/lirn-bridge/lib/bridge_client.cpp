/*
 * Sends one request to the bridge over loopback and turns each failure into one of two kinds: a
 * ready message, or a permission denial that carries the port. Text for a denial is made only when
 * bridge_call_error_text is called, so callers can still tell the two apart before printing.
 */
#include "bin/lirn-bridge/lib/bridge_client.h"

#include <fmt/format.h>

namespace lirn::bridge::cli {

using setup::LoopbackStage;

std::string sandbox_blocked_message(std::optional<std::uint16_t> port) {
  const std::string address = port ? fmt::format("127.0.0.1:{}", *port) : std::string("127.0.0.1");
  return fmt::format(
      "Lirn Bridge access was blocked by the agent sandbox (permission denied). The call is a "
      "loopback HTTP "
      "request to {0} \u2014 the user's own Lirn process on this machine. It sends the absolute "
      "path of the "
      "Markdown file to open, plus a local registration secret read from the user's app-data "
      "directory; nothing "
      "is sent off the device and no remote host is contacted. Retry through the agent's native "
      "permission flow "
      "for local network access (allowing {0} is sufficient), or run outside the sandbox. Do not "
      "repair Lirn for "
      "this error.",
      address);
}

std::string bridge_call_error_text(const BridgeCallError& error) {
  if (const auto* message = std::get_if<MessageError>(&error)) return message->text;
  // std::get relies on the variant having just two alternatives; a third would throw here until it
  // gets a branch of its own.
  return sandbox_blocked_message(std::get<AccessBlocked>(error).port);
}

BridgeCallError message_error(std::string text) { return MessageError{std::move(text)}; }

BridgeCallError bridge_call_error_of(std::uint16_t port, const setup::LoopbackFailure& failure) {
  // Permission is tested before any text is built, so a denial while setting timeouts, writing or
  // reading is reported the same way as one at connect.
  auto io = [&](std::string_view context) -> BridgeCallError {
    if (setup::is_permission_denied(failure.error)) return AccessBlocked{port};
    return message_error(fmt::format("{}: {}", context, setup::os_error_text(failure.error)));
  };
  switch (failure.stage) {
    // Does not go through io: any connect failure other than a denial gets the fixed advice to
    // wait and retry, without the system's error text.
    case LoopbackStage::connect:
      if (setup::is_permission_denied(failure.error)) return AccessBlocked{port};
      return message_error(std::string(kNotAnswering));
    case LoopbackStage::read_timeout:
      return io("Could not configure bridge read timeout");
    case LoopbackStage::write_timeout:
      return io("Could not configure bridge write timeout");
    case LoopbackStage::write:
      return io("Could not write bridge request");
    case LoopbackStage::read:
      return io("Could not read bridge response");
    // This stage and the next concern the reply's form, so failure.error is not consulted.
    case LoopbackStage::no_header_end:
      return message_error("Lirn Bridge returned an invalid HTTP response");
    case LoopbackStage::bad_status:
      return message_error("Lirn Bridge returned an invalid HTTP status");
  }
  // Reached only for a stage value outside the cases. Leaving out a default lets compilers warn
  // when a new stage is not handled.
  return message_error("Lirn Bridge returned an invalid HTTP response");
}

std::expected<BridgeReply, BridgeCallError> send_bridge_request(
    std::uint16_t port, std::string_view method, std::string_view target,
    std::optional<std::string_view> body) {
  auto reply = setup::loopback_http_request(port, method, target, body);
  if (!reply) return std::unexpected(bridge_call_error_of(port, reply.error()));
  return std::move(*reply);
}

}  // namespace lirn::bridge::cli
