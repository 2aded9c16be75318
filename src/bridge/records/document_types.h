#pragma once

// The registry's in-memory records and its error.

#include <optional>
#include <string>

#include "bridge/records/document_kind.h"

namespace lirn::bridge {

using u128 = unsigned __int128;

// One registered file, keyed by its token in the registry.
struct RegistryEntry {
  std::string path;       // canonical path of the file
  std::string assetRoot;  // canonical folder that bounds its images and links
  DocumentKind kind = DocumentKind::markdown;
  std::string displayName;
  std::string displayPath;
  u128 lastUsedUnixMs = 0;
};

struct RegisteredDocument {
  std::string token;
  DocumentKind kind = DocumentKind::markdown;
  std::string displayName;
  std::string displayPath;
  u128 createdAtUnixMs = 0;
};

// The current state of a registered file.
struct DocumentState {
  std::string displayName;
  std::string displayPath;
  DocumentKind kind = DocumentKind::markdown;
  std::string content;
  std::string hash;  // SHA-256 of content, 64 lower-case hex digits
  u128 mtime = 0;    // last write, ms since the Unix epoch
};

struct DocumentStatus {
  std::string displayName;
  std::string displayPath;
  DocumentKind kind = DocumentKind::markdown;
  FileStatus fileStatus = FileStatus::ready;
  std::optional<std::string> hash;  // absent exactly when deleted
  std::optional<u128> mtime;        // absent exactly when deleted
};

struct DocumentAsset {
  std::string path;  // canonical path of the image
  std::string mimeType;
  std::string assetRoot;  // the document's asset root, rechecked when the bytes are read
};

struct DocumentRegistryError {
  enum class Kind {
    NotAbsolute,
    UnsupportedKind,
    Directory,
    Symlink,
    NotAFile,
    CanonicalizeFailed,
    UnknownToken,
    FileMissing,
    ReadFailed,
    NotText,  // read, but not UTF-8 text
    WriteFailed,
    WriteDenied,  // the file or its folder may not be written
    StatFailed,
    StaleWrite,
    LinkDenied,
    LinkNotFound,
    AssetDenied,
    AssetNotSupported,
    AssetNotFound,
  };

  Kind kind;
  std::string io;                        // I/O error text, for the variants that carry one
  std::optional<DocumentState> current;  // StaleWrite only

  // The display text, e.g. "failed to read registered file: " + io.
  std::string message() const;
};

// The display text of an error (same as error.message()).
std::string format_registry_error(const DocumentRegistryError& error);

}  // namespace lirn::bridge
