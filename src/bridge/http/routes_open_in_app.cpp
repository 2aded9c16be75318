/*
 * Asks the desktop app to open a registered document through the launcher callback in the state.
 * The token is resolved to a path first, and the way the launch fails decides the status: 500 when
 * the callback throws, 502 when it returns an error. The cause goes to the log and the client gets
 * one fixed message.
 */
#include <exception>

#include "bridge/http/registry_error_reply.h"
#include "bridge/http/responses.h"
#include "bridge/http/routes.h"
#include "common/log.h"

namespace lirn::bridge::http {
namespace {

constexpr std::string_view kFailed = "open-in-app-failed";
constexpr std::string_view kFailedMessage = "Lirn could not be opened on this computer";
// Goes to the log alone, as the error text when no launcher is set.
constexpr std::string_view kNotFound = "Lirn not found";

}  // namespace

Response open_in_app_route(const BridgeHttpState& state, std::string_view token) {
  auto entry = lookup_document(state.registry, token);
  if (!entry) return registry_error_reply(std::move(entry.error()));
  std::expected<void, std::string> launched;
  try {
    // An unset launcher becomes an ordinary launch error, because calling an empty std::function
    // would throw and end up as a 500.
    launched = state.launch_desktop_app ? state.launch_desktop_app(entry->path)
                                        : std::unexpected(std::string(kNotFound));
  } catch (const std::exception& e) {
    log_line_prefixed("[lirn-bridge] ", std::string("open-in-app task failed: ") + e.what());
    return error_reply(Status::internal_server_error, kFailed, kFailedMessage);
  } catch (...) {
    log_line_prefixed("[lirn-bridge] ", "open-in-app task failed: unknown error");
    return error_reply(Status::internal_server_error, kFailed, kFailedMessage);
  }
  if (!launched) {
    log_line_prefixed("[lirn-bridge] ", "open-in-app failed: " + launched.error());
    return error_reply(Status::bad_gateway, kFailed, kFailedMessage);
  }
  return json_reply(Status::ok, open_in_app_body());
}

}  // namespace lirn::bridge::http
