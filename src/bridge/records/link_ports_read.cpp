/*
 * Parses the ports file from JSON: each record type has a member table that ties JSON names to
 * fields, and parse_link_ports_file runs the reader on the whole text.
 */
#include "bridge/records/link_ports.h"
#include "common/json/record.h"

namespace lirn::bridge {

json::Status json_read(json::Source& s, LinkPort& r) {
  static const json::Member<LinkPort> members[] = {
      json::member<&LinkPort::port>("port"),
      json::member<&LinkPort::lastUsedUnixMs>("lastUsedUnixMs"),
  };
  // The type name and the table go to the shared record reader, which fills r.
  return json::read_record(s, "LinkPort", members, r);
}

json::Status json_read(json::Source& s, LinkPortsFile& r) {
  static const json::Member<LinkPortsFile> members[] = {
      json::member<&LinkPortsFile::ports>("ports"),
  };
  return json::read_record(s, "LinkPortsFile", members, r);
}

std::expected<LinkPortsFile, std::string> parse_link_ports_file(std::string_view text) {
  auto file = json::read_text<LinkPortsFile>(text);
  // Flattens the reader's error to plain text.
  if (!file) return std::unexpected(file.error().text());
  return std::move(*file);
}

}  // namespace lirn::bridge
