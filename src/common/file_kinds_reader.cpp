/*
 * Reads the file-kind table from JSON into its structs. Each json_read pairs JSON keys with struct
 * fields and leaves the reading to read_record, while parse_file_kind_registry starts the read and
 * reduces a failure to its text.
 */
#include "common/file_kinds_reader.h"

#include "common/json/record.h"

namespace lirn {

json::Status json_read(json::Source& s, FileKind& r) {
  // Static, so the table is built on the first call and shared by later ones.
  static const json::Member<FileKind> members[] = {
      json::member<&FileKind::kind>("kind"),
      json::member<&FileKind::extensions>("extensions"),
      json::member<&FileKind::enabled>("enabled"),
      json::member<&FileKind::bridge>("bridge"),
      json::member<&FileKind::showExtension>("showExtension"),
  };
  return json::read_record(s, "FileKind", members, r);
}

json::Status json_read(json::Source& s, FileKindRegistry& r) {
  static const json::Member<FileKindRegistry> members[] = {
      json::member<&FileKindRegistry::kinds>("kinds"),
  };
  return json::read_record(s, "Registry", members, r);
}

std::expected<FileKindRegistry, std::string> parse_file_kind_registry(std::string_view json) {
  auto registry = json::read_text<FileKindRegistry>(json);
  if (!registry) return std::unexpected(registry.error().text());
  return std::move(*registry);
}

}  // namespace lirn
