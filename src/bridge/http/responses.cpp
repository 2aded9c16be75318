/*
 * Builds the JSON bodies and the replies that carry them. The body functions write compact JSON
 * with members in the order of the calls and return plain strings, which json_reply and
 * error_reply wrap with a status and headers. The page and image builders fetch their bytes first
 * and fall back to a JSON error when that fails. No builder here sets content-length;
 * finish_response in router.cpp does so once the body is final.
 */
#include "bridge/http/responses.h"

#include "bridge/records/document_operations.h"
#include "bridge/records/document_status_write.h"
#include "common/json/field.h"
#include "common/json/writer.h"
#include "common/markup_escape.h"
#include "common/utf8.h"

namespace lirn::bridge::http {
namespace {

std::string finish(json::Writer&& w) {
  // Compact writers fail only on paths with invalid UTF-8, which these
  // bodies never hold (every text came from a string the registry checked).
  auto text = std::move(w).finish();
  // The fallback is still a valid JSON object, so a client can parse the body.
  return text ? std::move(*text) : std::string("{}");
}

}  // namespace

void add_security_headers(Response& response) {
  // insert adds a header and does not replace one, so calling this twice on a reply would send
  // both headers twice.
  response.insert("referrer-policy", "no-referrer");
  response.insert("x-content-type-options", "nosniff");
}

Response json_reply(Status status, std::string body) {
  // Beast writes the HTTP version as a number, 11 being HTTP/1.1.
  Response response{status, 11};
  response.insert("content-type", "application/json");
  add_security_headers(response);
  response.body() = std::move(body);
  return response;
}

Response error_reply(Status status, std::string_view code, std::string_view message) {
  return json_reply(status, error_body(code, message));
}

Response plain_reply(Status status, std::string_view text) {
  Response response{status, 11};
  response.insert("content-type", "text/plain; charset=utf-8");
  response.body() = std::string(text);
  return response;
}

Response bare_reply(Status status) { return Response{status, 11}; }

std::string bridge_document_body(const DocumentState& document) {
  json::Writer w = json::Writer::compact();
  json_write(w, document);
  return finish(std::move(w));
}

std::string json_string_piece(std::string_view piece) {
  json::Writer w = json::Writer::compact();
  w.string(piece);
  const std::string_view quoted = w.bytes();
  // The writer puts quotes around the text, and this cuts off the first and last byte: a"b is
  // written as the six characters "a\"b", of which the middle four, a\"b, are kept. The result is
  // copied into a string because `quoted` views the writer's own buffer.
  return std::string(quoted.substr(1, quoted.size() - 2));
}

std::string bridge_health_body(std::uint16_t port, std::uint32_t process_id,
                               const BridgeRuntimeMetadata& owner,
                               const std::optional<std::string>& proof) {
  json::Writer w = json::Writer::compact();
  w.begin_object();
  json::field(w, "status", "ok");
  json::field(w, "version", std::uint32_t{1});
  json::field(w, "port", port);
  json::field(w, "processId", process_id);
  json::field(w, "owner", owner);
  // Without a proof the member is left out, not written as null.
  if (proof) json::field(w, "proof", *proof);
  w.end_object();
  return finish(std::move(w));
}

std::string document_registration_body(std::string_view url, const RegisteredDocument& document) {
  json::Writer w = json::Writer::compact();
  w.begin_object();
  json::field(w, "url", url);
  json::field(w, "token", document.token);
  json::field(w, "kind", document.kind);
  json::field(w, "displayName", document.displayName);
  json::field(w, "displayPath", document.displayPath);
  json::field(w, "createdAtUnixMs", document.createdAtUnixMs);
  w.end_object();
  return finish(std::move(w));
}

std::string open_in_app_body() { return R"({"opened":true})"; }

std::string error_body(std::string_view code, std::string_view message,
                       const DocumentState* current) {
  json::Writer w = json::Writer::compact();
  w.begin_object();
  json::field(w, "error", code);
  json::field(w, "message", message);
  // A null `current` leaves the member out, so a client can test for its presence.
  if (current != nullptr) {
    json::field(w, "current", *current);
  }
  w.end_object();
  return finish(std::move(w));
}

Response static_asset_response(StaticAsset asset, std::optional<std::string_view> policy,
                               bool revalidate) {
  Response response{Status::ok, 11};
  response.insert("content-type", asset.content_type);
  // An immutable reply may be reused for a year without asking again, so pass `revalidate` as true
  // for bytes that can change under the same URL, such as index.html below with its document
  // title.
  response.insert("cache-control", revalidate ? kRevalidateCache : kImmutableCache);
  add_security_headers(response);
  if (policy) response.insert("content-security-policy", *policy);
  response.body() = std::move(asset.bytes);
  return response;
}

Response document_page_response(const AssetSource& assets, std::string_view title) {
  auto index = assets.get_asset("index.html");
  if (!index) {
    return error_reply(Status::internal_server_error, "asset-missing",
                       "browser document app is unavailable");
  }
  static constexpr std::string_view kTitle = "<title>Lirn</title>";
  std::string& bytes = index->bytes;
  // If the page is not valid UTF-8 or lacks the exact title tag, it is served unchanged: a generic
  // title is better than no page.
  if (is_valid_utf8(bytes)) {
    if (auto at = bytes.find(kTitle); at != std::string::npos) {
      // The title is escaped before it is joined in, because `full` lands both in element text and
      // inside a double-quoted attribute. The escaping must therefore cover quotes as well as
      // angle brackets.
      const std::string full = "Lirn \xE2\x80\x94 " + escape_html(title);
      const std::string replacement = "<title>" + full +
                                      "</title><meta property=\"og:title\" content=\"" + full +
                                      "\" /><meta property=\"og:site_name\" content=\"Lirn\" />";
      bytes.replace(at, kTitle.size(), replacement);
    }
  }
  return static_asset_response(StaticAsset{std::move(bytes), "text/html"}, kBridgePageCsp, true);
}

Response document_image_response(const DocumentAsset& asset) {
  // The bytes are read before the reply is built, so a failed read can still become a 404 instead
  // of a broken 200.
  auto bytes = read_document_asset_bytes(asset);
  if (!bytes) return error_reply(Status::not_found, "asset-not-found", "image is unavailable");
  Response response{Status::ok, 11};
  response.insert("content-type", asset.mimeType);
  // The image file can change while its URL stays the same, so no cache may keep a copy.
  response.insert("cache-control", kNoStoreCache);
  add_security_headers(response);
  response.body() = std::move(*bytes);
  return response;
}

Response image_error_response(const DocumentRegistryError& error) {
  using Kind = DocumentRegistryError::Kind;
  switch (error.kind) {
    case Kind::AssetDenied:
    case Kind::AssetNotSupported:
      return error_reply(Status::forbidden, "asset-denied", "image request is not allowed");
    case Kind::UnknownToken:
      return error_reply(Status::not_found, "unknown-token",
                         "document token is unknown or expired");
    // A missing image and every other kind become 404 here, while registry_error_reply answers 403
    // for AssetNotFound.
    default:
      return error_reply(Status::not_found, "asset-not-found", "image is unavailable");
  }
}

}  // namespace lirn::bridge::http
