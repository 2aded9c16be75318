/*
 * Writes the remembered ports as pretty JSON: one object whose "ports" array keeps the order of
 * the input, so an empty list still gives the key with an empty array.
 */
#include "bridge/records/link_ports.h"
#include "common/json/field.h"

namespace lirn::bridge {

std::string serialize_link_ports_file(const LinkPortsFile& file) {
  json::Writer w = json::Writer::pretty();
  w.begin_object();
  w.key("ports");
  w.begin_array();
  for (const LinkPort& entry : file.ports) {
    w.begin_object();
    json::field(w, "port", entry.port);
    json::field(w, "lastUsedUnixMs", entry.lastUsedUnixMs);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return std::string(w.bytes());  // an in-memory pretty writer cannot fail
}

}  // namespace lirn::bridge
