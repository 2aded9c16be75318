/*
 * Turns a registry failure into a client reply with one switch over the error kind, giving kinds
 * that a client need not tell apart the same answer. The switch has no default, so a compiler can
 * warn when a new kind is left out. Only the stale write looks at more than the kind.
 */
#include "bridge/http/registry_error_reply.h"

#include "bridge/http/responses.h"

namespace lirn::bridge::http {

Response registry_error_reply(DocumentRegistryError error) {
  using Kind = DocumentRegistryError::Kind;
  switch (error.kind) {
    case Kind::NotAbsolute:
    case Kind::UnsupportedKind:
    case Kind::Directory:
    case Kind::Symlink:
    case Kind::NotAFile:
    case Kind::CanonicalizeFailed:
      return error_reply(Status::bad_request, "invalid-path", "path cannot be registered");
    case Kind::UnknownToken:
      return error_reply(Status::not_found, "unknown-token",
                         "document token is unknown or expired");
    case Kind::FileMissing:
      return error_reply(Status::gone, "file-deleted", "registered file is no longer available");
    case Kind::ReadFailed:
    case Kind::StatFailed:
      return error_reply(Status::internal_server_error, "read-failed",
                         "registered file could not be read");
    case Kind::NotText:
      return error_reply(Status::unprocessable_entity, "not-text",
                         "registered file is not UTF-8 text");
    case Kind::WriteFailed:
      return error_reply(Status::internal_server_error, "write-failed",
                         "registered file could not be written");
    case Kind::WriteDenied:
      return error_reply(Status::forbidden, "write-denied", "registered file is read-only");
    case Kind::StaleWrite: {
      static constexpr std::string_view kMessage = "registered file changed before this write";
      // The registry may not supply the current state. The reply then has no "current" member, so
      // a client must cope with both forms.
      if (!error.current) return error_reply(Status::conflict, "stale-write", kMessage);
      return json_reply(Status::conflict, error_body("stale-write", kMessage, &*error.current));
    }
    case Kind::LinkDenied:
    case Kind::LinkNotFound:
      // A missing target gets the same answer as a denied one, so this reply does not tell whether
      // the linked file exists.
      return error_reply(Status::forbidden, "link-denied", "relative Markdown link is not allowed");
    case Kind::AssetDenied:
    case Kind::AssetNotSupported:
    case Kind::AssetNotFound:
      return error_reply(Status::forbidden, "asset-denied", "image request is not allowed");
  }
  // Reached only when `kind` holds none of the listed values; without a return here the function
  // would run off its end.
  return error_reply(Status::internal_server_error, "read-failed",
                     "registered file could not be read");
}

}  // namespace lirn::bridge::http
