#pragma once

// The route handlers. Each takes the listener's state, the request and the
// decoded path parameter, and gives a complete reply.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/http/message.h"
#include "bridge/http/state.h"
#include "bridge/records/document_pieces.h"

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
// The read route's reply with its body left in the note, to be sent in
// pieces: the same status, headers and bytes as read_document_route gives.
struct StreamedDocument {
  Response head;  // its content-length the whole body's; its own body empty
  std::string before;
  bridge::DocumentPieces pieces;
  std::string after;
};
// A registry error's reply, or the document to stream.
std::variant<Response, StreamedDocument> stream_document_route(const BridgeHttpState& state,
                                                               std::string_view token);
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
