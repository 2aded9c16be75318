// The members of browser_bridge.json, once for reading and writing.

#include "bridge/records/discovery_record.h"
#include "common/json/record_write.h"

namespace lirn::bridge {

namespace {

using json::Presence;
using json::read_write_member;
using D = DiscoveryRecord;

constexpr json::Member<D> kDiscoveryMembers[] = {
    read_write_member<&D::version>("version"),
    read_write_member<&D::port>("port"),
    read_write_member<&D::registrationSecret>("registrationSecret"),
    // Absent reads as empty; null is refused like any non-string.
    read_write_member<&D::proxySecret>("proxySecret", Presence::defaulted),
    read_write_member<&D::processId>("processId"),
    read_write_member<&D::startedAtUnixMs>("startedAtUnixMs"),
    read_write_member<&D::owner>("owner"),
};

}  // namespace

json::Status json_read(json::Source& s, DiscoveryRecord& r) {
  return json::read_record(s, "DiscoveryRecord", kDiscoveryMembers, r);
}

void json_write(json::Writer& w, const DiscoveryRecord& r) {
  json::write_record(w, kDiscoveryMembers, r);
}

}  // namespace lirn::bridge
