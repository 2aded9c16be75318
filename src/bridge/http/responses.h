#pragma once

// The bridge's replies: security headers, cache policies, the JSON bodies and
// the builders several routes share.

#include <optional>
#include <string>
#include <string_view>

#include "bridge/http/asset_source.h"
#include "bridge/http/message.h"
#include "bridge/records/document_types.h"
#include "bridge/records/owner_record.h"

namespace lirn::bridge::http {

inline constexpr std::string_view kBridgePageCsp =
    "default-src 'self'; connect-src 'self'; img-src 'self' data: https: http:; "
    "style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline'";

inline constexpr std::string_view kImmutableCache = "public, max-age=31536000, immutable";
inline constexpr std::string_view kRevalidateCache = "no-cache, must-revalidate";
inline constexpr std::string_view kNoStoreCache = "private, no-store";

// Every reply a route builds carries these two headers.
void add_security_headers(Response& response);

// A JSON reply: content-type application/json, then the security headers.
Response json_reply(Status status, std::string body);
Response error_reply(Status status, std::string_view code, std::string_view message);

// A reply the HTTP layer makes itself (rejections): plain text, none of the
// security headers.
Response plain_reply(Status status, std::string_view text);
// Status only: empty body, no headers of our own.
Response bare_reply(Status status);

// Compact JSON bodies.
std::string bridge_document_body(const DocumentState& document);
// A piece of a text as it stands inside its JSON string (escaped, without
// the quotes): the pieces of a text give the string's characters in turn.
std::string json_string_piece(std::string_view piece);
std::string bridge_health_body(std::uint16_t port, std::uint32_t process_id,
                               const BridgeRuntimeMetadata& owner,
                               const std::optional<std::string>& proof);
std::string document_registration_body(std::string_view url, const RegisteredDocument& document);
std::string open_in_app_body();
// {"error":..,"message":..[,"current":{BridgeDocument}]}
std::string error_body(std::string_view code, std::string_view message,
                       const DocumentState* current = nullptr);

Response static_asset_response(StaticAsset asset, std::optional<std::string_view> policy,
                               bool revalidate);

// The browser page for a known document: index.html with its first
// "<title>Lirn</title>" replaced by the escaped title and two og: tags.
Response document_page_response(const AssetSource& assets, std::string_view title);

// The image's bytes read now; any read failure is 404 asset-not-found.
Response document_image_response(const DocumentAsset& asset);
Response image_error_response(const DocumentRegistryError& error);

}  // namespace lirn::bridge::http
