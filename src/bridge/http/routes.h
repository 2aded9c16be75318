#pragma once

// The route handlers. Each takes the listener's state, the request and the
// decoded path parameter, and gives a complete reply.

#include <optional>
#include <string_view>

#include "bridge/http/message.h"
#include "bridge/http/state.h"

namespace lirn::bridge::http {

Response health_route(const BridgeHttpState& state, const Request& request);
Response register_route(const BridgeHttpState& state, const Request& request);
Response open_in_app_route(const BridgeHttpState& state, std::string_view token);
Response document_page_route(const BridgeHttpState& state, const Request& request,
                             std::string_view token);
Response asset_route(const BridgeHttpState& state, std::string_view asset_path);
Response icon_route(const BridgeHttpState& state, std::string_view file_name);
Response read_document_route(const BridgeHttpState& state, std::string_view token);
// read_document_route for a token already in memory whose note is at most
// `max_bytes`; no value otherwise.
std::optional<Response> read_small_document_route(const BridgeHttpState& state,
                                                  std::string_view token, std::size_t max_bytes);
Response document_status_route(const BridgeHttpState& state, std::string_view token);
Response write_document_route(const BridgeHttpState& state, const Request& request,
                              std::string_view token);
Response document_image_route(const BridgeHttpState& state, const Request& request,
                              std::string_view token);
Response wikilink_route(const BridgeHttpState& state, const Request& request,
                        std::string_view token);
Response relative_link_route(const BridgeHttpState& state, const Request& request,
                             std::string_view token);

}  // namespace lirn::bridge::http
