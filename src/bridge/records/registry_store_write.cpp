/*
 * Builds the registry's path and JSON text and stores that text on disk. write_registry_store_file
 * first gets the complete text from serialize_registry_store_file, which writes each entry through
 * json_write, and only then touches the file.
 */
#include "bridge/records/registry_store.h"
#include "common/atomic_file.h"
#include "common/json/field.h"

namespace lirn::bridge {

std::filesystem::path registry_store_path(const std::filesystem::path& app_data_dir) {
  return app_data_dir / "document_registry.json";
}

void json_write(json::Writer& w, const StoredEntry& entry) {
  w.begin_object();
  json::field(w, "token", entry.token);
  // Both paths are wrapped as filesystem paths so that they are written by the path rule, which
  // refuses invalid UTF-8.
  json::field(w, "path", std::filesystem::path(entry.path));
  json::field(w, "assetRoot", std::filesystem::path(entry.assetRoot));
  json::field(w, "kind", entry.kind);
  json::field(w, "displayName", entry.displayName);
  json::field(w, "displayPath", entry.displayPath);
  json::field(w, "lastUsedUnixMs", entry.lastUsedUnixMs);
  w.end_object();
}

std::expected<std::string, std::string> serialize_registry_store_file(
    const RegistryStoreFile& file) {
  json::Writer w = json::Writer::pretty();
  w.begin_object();
  json::field(w, "version", file.version);
  json::field(w, "tokenSecret", file.tokenSecret);
  w.key("entries");
  w.begin_array();
  for (const StoredEntry& entry : file.entries) json_write(w, entry);
  w.end_array();
  w.end_object();
  // json_write returns nothing, so a path refused inside an entry first shows up here; the text
  // must not be used before this check.
  auto text = std::move(w).finish();
  if (!text) return std::unexpected(text.error().message);
  return std::move(*text);
}

std::expected<void, std::string> write_registry_store_file(const RegistryStoreFile& file,
                                                           const std::filesystem::path& path) {
  auto text = serialize_registry_store_file(file);
  if (!text) return std::unexpected(text.error());
  AtomicWriteOptions options;
  options.temp_name = TempNameRule::kAppendPidTmp;
  // Gives the temporary file its 0600 mode, so the tokens are not readable by other users.
  options.secret = true;  // the token secret and every token
  return error_as_text(write_file_atomically(path, *text, options));
}

}  // namespace lirn::bridge
