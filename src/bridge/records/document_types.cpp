/*
 * Turns a registry error into its display text: the kind picks a fixed sentence, and for failed
 * canonicalize, read, write and stat calls the text held in io follows the colon.
 */
#include "bridge/records/document_types.h"

namespace lirn::bridge {

std::string DocumentRegistryError::message() const {
  // With no default label, a compiler that checks enum switches can point out a new Kind that has
  // no text here.
  switch (kind) {
    case Kind::NotAbsolute:
      return "registered path must be absolute";
    case Kind::UnsupportedKind:
      return "only Markdown, CSV, JSON and JSONL files are supported";
    case Kind::Directory:
      return "directories cannot be registered";
    case Kind::Symlink:
      return "symlink registrations are not supported";
    case Kind::NotAFile:
      return "registered path must be a file";
    case Kind::CanonicalizeFailed:
      return "failed to canonicalize registered path: " + io;
    case Kind::UnknownToken:
      return "unknown document token";
    case Kind::FileMissing:
      return "registered file is missing";
    case Kind::ReadFailed:
      return "failed to read registered file: " + io;
    // Shares the wording of ReadFailed but ends in a fixed reason, so io is not used.
    case Kind::NotText:
      return "failed to read registered file: stream did not contain valid UTF-8";
    case Kind::WriteFailed:
      return "failed to write registered file: " + io;
    case Kind::WriteDenied:
      return "registered file is read-only: " + io;
    case Kind::StatFailed:
      return "failed to stat registered file: " + io;
    // The text leaves out current; a caller that wants the file's newer state takes it from the
    // error itself.
    case Kind::StaleWrite:
      return "registered file changed since the expected version";
    case Kind::LinkDenied:
      return "relative Markdown link is denied";
    case Kind::LinkNotFound:
      return "relative Markdown link could not be found";
    case Kind::AssetDenied:
      return "asset request is denied";
    case Kind::AssetNotSupported:
      return "asset is not a supported image type";
    case Kind::AssetNotFound:
      return "asset could not be found";
  }
  // Reached only when kind holds a value without a case above; the text is then empty.
  return {};
}

std::string format_registry_error(const DocumentRegistryError& error) { return error.message(); }

}  // namespace lirn::bridge
