/*
 * Loads the document registry from a file or from text already in memory. read_registry_store_file
 * fetches the bytes and passes them to parse_registry_store_file, so both routes share one parser
 * and one error type. I/O failures and content failures are turned into StoreReadError by separate
 * helpers.
 */
#include "bridge/records/registry_store.h"
#include "bridge/records/store_read_error.h"
#include "common/json/record.h"
#include "common/read_file.h"

namespace lirn::bridge {
namespace {

// The lenient `kind` rule: any well-formed value; an exact name, or the
// one-member object {"name": null}, gives that kind; anything else markdown.
json::Status read_lenient_kind(json::Source& s, StoredEntry& entry) {
  // Consumes the whole value before looking at it, so the source stands after it whichever branch
  // follows. Only a value the reader cannot parse makes the entry fail.
  auto value = s.read_any();
  if (!value) return std::unexpected(std::move(value.error()));
  // Markdown is set first and replaced only by a recognised name, so 7, an unknown name and
  // {"markdown": 1} all end as markdown.
  entry.kind = DocumentKind::markdown;
  std::optional<DocumentKind> kind;
  if (const std::string* name = value->if_string()) {
    kind = document_kind_from_name(*name);
  } else if (const auto* object = value->if_object();
             object && object->size() == 1 && object->begin()->second.is_null()) {
    kind = document_kind_from_name(object->begin()->first);
  }
  if (kind) entry.kind = *kind;
  return {};
}

}  // namespace

json::Status json_read(json::Source& s, StoredEntry& r) {
  using json::Presence;
  // The kind row is built by hand because it needs read_lenient_kind in place of the reader for
  // the member's type.
  static const json::Member<StoredEntry> members[] = {
      json::member<&StoredEntry::token>("token"),
      json::member<&StoredEntry::path>("path"),
      json::member<&StoredEntry::assetRoot>("assetRoot"),
      json::Member<StoredEntry>{"kind", Presence::defaulted, read_lenient_kind, nullptr},
      json::member<&StoredEntry::displayName>("displayName"),
      json::member<&StoredEntry::displayPath>("displayPath"),
      json::member<&StoredEntry::lastUsedUnixMs>("lastUsedUnixMs", Presence::defaulted),
  };
  return json::read_record(s, "StoredEntry", members, r);
}

json::Status json_read(json::Source& s, RegistryStoreFile& r) {
  using json::Presence;
  static const json::Member<RegistryStoreFile> members[] = {
      json::member<&RegistryStoreFile::version>("version"),
      json::member<&RegistryStoreFile::tokenSecret>("tokenSecret"),
      json::member<&RegistryStoreFile::entries>("entries", Presence::defaulted),
  };
  return json::read_record(s, "RegistryStoreFile", members, r);
}

std::expected<RegistryStoreFile, StoreReadError> parse_registry_store_file(std::string_view text) {
  auto file = json::read_text<RegistryStoreFile>(text);
  if (!file) return std::unexpected(store_content_error(file.error()));
  return std::move(*file);
}

std::expected<RegistryStoreFile, StoreReadError> read_registry_store_file(
    const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) return std::unexpected(store_io_error(text.error().os_code()));
  return parse_registry_store_file(*text);
}

}  // namespace lirn::bridge
