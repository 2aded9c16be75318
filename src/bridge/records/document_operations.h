#pragma once

// What the bridge does with a registered file through its token: read it,
// report its status, save it with a precondition, serve an image beside it
// and follow its wiki links and relative links. Every operation starts with
// lookup_document and may run on any thread.

#include <sys/stat.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/records/document_registry.h"
#include "bridge/records/document_types.h"
#include "common/file_hash_cache.h"

namespace lirn::bridge {

enum class HashReuse { unchanged_files, never };

// The registered file opened for reading, with the checks every read of it
// makes: FileMissing when it is gone, is no regular file, or its stored path
// now leads elsewhere (for example a link put in its place). `st` is the
// opened file's; the caller owns the descriptor.
std::expected<int, DocumentRegistryError> open_document_file(const RegistryEntry& entry,
                                                             struct stat& st);

// The error of a read that found bytes that are not UTF-8 text.
DocumentRegistryError content_not_utf8_error();

// The file's current state; FileMissing when it is gone or its stored path now
// leads elsewhere (for example a link put in its place). The hash of a file
// whose identity is unchanged since it was last hashed comes from
// document_hash_cache() unless `reuse` is never.
std::expected<DocumentState, DocumentRegistryError> read_document_state(
    const RegistryEntry& entry, HashReuse reuse = HashReuse::unchanged_files);

// The hashes of registered files, shared by every reader in the process.
FileHashCache& document_hash_cache();

std::expected<DocumentState, DocumentRegistryError> read_document(const DocumentRegistry& registry,
                                                                  std::string_view token);

// read_document for a token already in memory whose opened file holds at
// most `max_bytes`: quick enough to serve without handing the request to the
// blocking pool. No value when the token is not in memory or the file is
// larger (its bytes are not read then).
std::optional<std::expected<DocumentState, DocumentRegistryError>> read_small_document(
    const DocumentRegistry& registry, std::string_view token, std::size_t max_bytes);

// "deleted" with no hash or mtime when the file is missing.
std::expected<DocumentStatus, DocumentRegistryError> document_status(
    const DocumentRegistry& registry, std::string_view token);

// Saves `content` when the file still has `expected_hash` and `expected_mtime`,
// else StaleWrite carrying the current state. The check and the rename run
// under one per-file lock, so two saves in flight cannot both pass a stale
// check; the file keeps its permission bits.
std::expected<DocumentState, DocumentRegistryError> write_document(const DocumentRegistry& registry,
                                                                   std::string_view token,
                                                                   std::string_view content,
                                                                   std::string_view expected_hash,
                                                                   u128 expected_mtime);

// Removes the temporaries that writers killed mid-save left in the folders of
// the registered files (see remove_abandoned_temp_files). Reads the store;
// blocking.
void remove_abandoned_document_temp_files(const DocumentRegistry& registry);

// An image (png, jpg, jpeg, gif, webp) named relative to the document's folder
// that lies inside the document's asset root.
std::expected<DocumentAsset, DocumentRegistryError> read_document_asset(
    const DocumentRegistry& registry, std::string_view token, std::string_view path);

// Reads the bytes of an asset found by read_document_asset. The file is opened
// without following a final link and its opened path is checked against the
// asset root again, so a link swapped in after the check is refused.
std::expected<std::string, DocumentRegistryError> read_document_asset_bytes(
    const DocumentAsset& asset);

// Registers the note a relative Markdown link names (inside the source's
// asset root), with the source's asset root.
std::expected<RegisteredDocument, DocumentRegistryError> resolve_relative_link(
    const DocumentRegistry& registry, std::string_view token, std::string_view target);

// Finds the note a wiki link names below the source's folder, or creates an
// empty one beside the source, and registers it.
std::expected<RegisteredDocument, DocumentRegistryError> resolve_wikilink(
    const DocumentRegistry& registry, std::string_view token, std::string_view target);

// Depth-first search of `folder` for a Markdown file whose wikilink_key is
// `key`. Links are skipped; hidden folders and node_modules are not entered;
// the walk stops after kWikilinkSearchMaxDepth levels or
// kWikilinkSearchMaxEntries entries so one request cannot walk a whole home.
inline constexpr int kWikilinkSearchMaxDepth = 32;
inline constexpr int kWikilinkSearchMaxEntries = 50000;
std::expected<std::optional<std::string>, DocumentRegistryError> find_wikilink_target(
    const std::string& folder, const std::string& key);

}  // namespace lirn::bridge
