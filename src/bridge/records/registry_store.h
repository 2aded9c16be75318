#pragma once

// document_registry.json: the registry's token secret and every entry.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/records/document_types.h"

namespace lirn::bridge {

struct StoredEntry {
  std::string token;
  std::string path;
  std::string assetRoot;
  DocumentKind kind = DocumentKind::markdown;
  std::string displayName;
  std::string displayPath;
  u128 lastUsedUnixMs = 0;
};

struct RegistryStoreFile {
  std::uint32_t version = 1;
  std::string tokenSecret;
  std::vector<StoredEntry> entries;
};

// Why a stored record could not be read. `message` is the OS error text or
// the JSON reader's text with its position.
struct StoreReadError {
  enum class Kind { NotFound, Io, InvalidData, UnexpectedEof };
  Kind kind;
  std::string message;
};

std::filesystem::path registry_store_path(const std::filesystem::path& app_data_dir);

// The pretty on-disk text; fails with "path contains invalid UTF-8
// characters" when a path or asset root is not valid UTF-8.
std::expected<std::string, std::string> serialize_registry_store_file(
    const RegistryStoreFile& file);

// Reads a store text (object or 2-3 element array; unknown keys skipped; the
// lenient `kind` rule for entries; version never compared).
std::expected<RegistryStoreFile, StoreReadError> parse_registry_store_file(std::string_view text);

std::expected<RegistryStoreFile, StoreReadError> read_registry_store_file(
    const std::filesystem::path& path);

// Serialises first (so a bad path leaves the old file untouched), then writes
// a 0600 temporary sibling, flushes it and renames it over `path`.
std::expected<void, std::string> write_registry_store_file(const RegistryStoreFile& file,
                                                           const std::filesystem::path& path);

}  // namespace lirn::bridge
