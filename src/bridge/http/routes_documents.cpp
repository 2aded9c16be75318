/*
 * Turns registry operations on one document into HTTP replies: read, status, write, image and link
 * resolution. Each handler parses its body or query first where it has one, calls the operation
 * with `state.registry` and the token, and maps a failure to an error reply. The full, small and
 * streamed reads must agree on the wire, so a change to the document's JSON has to reach all
 * three.
 */
#include "bridge/http/extract.h"
#include "bridge/http/link_base.h"
#include "bridge/http/registry_error_reply.h"
#include "bridge/http/responses.h"
#include "bridge/http/router.h"
#include "bridge/http/routes.h"
#include "bridge/records/document_operations.h"
#include "bridge/records/document_status_write.h"
#include "common/json/writer.h"

namespace lirn::bridge::http {

Response read_document_route(const BridgeHttpState& state, std::string_view token) {
  auto document = read_document(state.registry, token);
  if (!document) return registry_error_reply(std::move(document.error()));
  return json_reply(Status::ok, bridge_document_body(*document));
}

// The result has two layers: an empty outer optional means the quick read does not apply and the
// caller must take another way, while an error inside it is a final reply, sent as such.
std::optional<Response> read_small_document_route(const BridgeHttpState& state,
                                                  std::string_view token, std::size_t max_bytes) {
  auto document = read_small_document(state.registry, token, max_bytes);
  if (!document) return std::nullopt;
  if (!*document) return registry_error_reply(std::move(document->error()));
  return json_reply(Status::ok, bridge_document_body(**document));
}

std::variant<Response, StreamedDocument> stream_document_route(const BridgeHttpState& state,
                                                               std::string_view token) {
  // The callback adds up the escaped size of the note's pieces during open, which gives the body's
  // length before any of it is sent. The sum has to equal what the sender later writes for the
  // same pieces.
  std::size_t content_bytes = 0;
  auto pieces = DocumentPieces::open(state.registry, token, [&](std::string_view piece) {
    content_bytes += json::escaped_string_size(piece);
  });
  if (!pieces) return registry_error_reply(std::move(pieces.error()));
  auto frame = document_json_frame(pieces->document());
  Response head = json_reply(Status::ok, {});
  // Replaces the length of the empty body with that of the whole: a frame of 40 bytes before and 2
  // after, around content that escapes to 104 bytes, gives 146.
  head.content_length(frame.before.size() + content_bytes + frame.after.size());
  return StreamedDocument{std::move(head), std::move(frame.before), std::move(*pieces),
                          std::move(frame.after)};
}

Response document_status_route(const BridgeHttpState& state, std::string_view token) {
  auto status = document_status(state.registry, token);
  if (!status) return registry_error_reply(std::move(status.error()));
  auto body = serialize_document_status(*status);
  // A status that was obtained can still fail to serialize; that is reported as a failed read,
  // with status 500.
  if (!body) {
    return error_reply(Status::internal_server_error, "read-failed",
                       "registered file could not be read");
  }
  return json_reply(Status::ok, std::move(*body));
}

Response write_document_route(const BridgeHttpState& state, const Request& request,
                              std::string_view token) {
  // A malformed body is answered here, before the registry is asked about the token.
  auto body = read_json_body<WriteRequest>(read_write_request, request.body());
  if (!body) return std::move(body.error());
  auto written =
      write_document(state.registry, token, body->content, body->expectedHash, body->expectedMtime);
  if (!written) return registry_error_reply(std::move(written.error()));
  return json_reply(Status::ok, bridge_document_body(*written));
}

Response document_image_route(const BridgeHttpState& state, const Request& request,
                              std::string_view token) {
  auto query = read_asset_query(query_of(request.target()));
  if (!query) return query_rejection(query.error());
  if (query->path.find('\0') != std::string::npos) {
    // The extension check would see the whole text, the file system only the
    // part before the NUL.
    if (auto entry = lookup_document(state.registry, token); !entry) {
      // An unknown token keeps its own error even when the path holds a NUL; the denial below is
      // for known documents.
      return image_error_response(entry.error());
    }
    return image_error_response(
        DocumentRegistryError{DocumentRegistryError::Kind::AssetDenied, {}, {}});
  }
  auto asset = read_document_asset(state.registry, token, query->path);
  if (!asset) return image_error_response(asset.error());
  return document_image_response(*asset);
}

Response wikilink_route(const BridgeHttpState& state, const Request& request,
                        std::string_view token) {
  auto body = read_json_body<WikilinkRequest>(read_wikilink_request, request.body());
  if (!body) return std::move(body.error());
  auto registered = resolve_wikilink(state.registry, token, body->target);
  if (!registered) return registry_error_reply(std::move(registered.error()));
  std::string url = public_base_url(state, request) + "/d/" + registered->token;
  return json_reply(Status::ok, document_registration_body(url, *registered));
}

Response relative_link_route(const BridgeHttpState& state, const Request& request,
                             std::string_view token) {
  auto body = read_json_body<RelativeLinkRequest>(read_relative_link_request, request.body());
  if (!body) return std::move(body.error());
  auto registered = resolve_relative_link(state.registry, token, body->target);
  // Relative links have an error mapping of their own, so a failure here need not look like a
  // wikilink's.
  if (!registered) return relative_link_error_response(registered.error());
  std::string url = public_base_url(state, request) + "/d/" + registered->token;
  return json_reply(Status::ok, document_registration_body(url, *registered));
}

}  // namespace lirn::bridge::http
