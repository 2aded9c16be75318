/*
 * Writes the owner object key by key in json_write, and lets the two serialize functions choose
 * the compact or pretty flavour around it. The keys come out in the same order as the rows of the
 * reader's member table.
 */
#include "bridge/records/owner_record.h"
#include "common/json/field.h"

namespace lirn::bridge {

void json_write(json::Writer& w, const BridgeRuntimeMetadata& owner) {
  w.begin_object();
  json::field(w, "ownerKind", owner.ownerKind);
  json::field(w, "ownerLabel", owner.ownerLabel);
  json::field(w, "buildVersion", owner.buildVersion);
  w.end_object();
}

std::string serialize_bridge_runtime_metadata(const BridgeRuntimeMetadata& owner) {
  return *json::to_compact(owner);
}

std::string serialize_bridge_runtime_metadata_pretty(const BridgeRuntimeMetadata& owner) {
  return *json::to_pretty(owner);
}

BridgeRuntimeMetadata app_runtime_owner() {
  return BridgeRuntimeMetadata{OwnerKind::app, "Lirn app", std::string(kBuildVersion)};
}

}  // namespace lirn::bridge
