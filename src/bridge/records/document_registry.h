#pragma once

// The bridge's table of registered files, keyed by document token and kept in
// document_registry.json so tokens survive restarts and are shared by the two
// programs that can own the bridge.
//
// Thread-safety: every function may be called from any thread. Copies of a
// DocumentRegistry share one entry table. The table's mutex is held only for
// map work; file-system calls run outside it. Persists are serialised within
// the process and, through an advisory lock on the store's folder, between
// processes, so concurrent registrations never drop an entry.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/records/document_types.h"
#include "bridge/records/registry_store.h"

namespace lirn::bridge {

class DocumentRegistry {
 public:
  DocumentRegistry(std::string token_secret, std::optional<std::filesystem::path> store_path);

  const std::string& token_secret() const { return token_secret_; }
  // Absent for a registry that runs in memory only.
  const std::optional<std::filesystem::path>& store_path() const { return store_path_; }

  struct Table;
  const std::shared_ptr<Table>& table() const { return table_; }

 private:
  std::string token_secret_;
  std::optional<std::filesystem::path> store_path_;
  std::shared_ptr<Table> table_;
};

// Opens the registry on `store_path` (see registry_store_path). Never fails:
// a missing store is created, a corrupt one is moved aside to
// "<name>.corrupt" and recreated, an unreadable one leaves the registry in
// memory only. A failing random source ends the process.
DocumentRegistry open_document_registry(const std::filesystem::path& store_path);

// Registers a file (absolute path) with an optional asset root folder.
std::expected<RegisteredDocument, DocumentRegistryError> register_document(
    const DocumentRegistry& registry, std::string_view path,
    std::optional<std::string_view> asset_root);

// The entry of a token (re-reading the store for tokens another process
// registered), with its lastUsedUnixMs refreshed in memory.
std::expected<RegistryEntry, DocumentRegistryError> lookup_document(
    const DocumentRegistry& registry, std::string_view token);

// The entry of a token this process already holds, refreshed as
// lookup_document refreshes it; no value (and no file read) otherwise.
std::optional<RegistryEntry> find_loaded_document(const DocumentRegistry& registry,
                                                  std::string_view token);

// Merges the store's entries (same secret only) and writes the table; logs
// its own failure.
void persist_document_registry(const DocumentRegistry& registry);

// The entries of the store file when it carries this registry's secret.
std::vector<StoredEntry> load_stored_entries(const DocumentRegistry& registry);

}  // namespace lirn::bridge
