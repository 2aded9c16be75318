/*
 * Turns the bytes of a saved session into a FileFormat by giving a member table to the shared JSON
 * record reader, and reduces a failed read to its text.
 */
#include "bridge/records/session_file.h"

#include "common/json/record.h"

namespace lirn::bridge {

json::Status json_read(json::Source& s, FileFormat& r) {
  using json::Presence;
  static const json::Member<FileFormat> members[] = {
      json::member<&FileFormat::version>("version"),
      json::member<&FileFormat::mode>("mode", Presence::optional),
      json::member<&FileFormat::paths>("paths"),
      json::member<&FileFormat::hasOpenTabs>("hasOpenTabs", Presence::defaulted),
  };
  return json::read_record(s, "FileFormat", members, r);
}

std::expected<FileFormat, std::string> parse_session_file(std::string_view bytes) {
  auto file = json::read_text<FileFormat>(bytes);
  if (!file) return std::unexpected(file.error().text());
  // Moving out of the result spares a copy of the path list.
  return std::move(*file);
}

}  // namespace lirn::bridge
