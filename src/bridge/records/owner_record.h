#pragma once

// The owner of a running bridge and the narrow views the programs read from
// the bridge's replies. Every view ignores members it does not hold.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/records/record_enums.h"
#include "common/json/source.h"
#include "common/json/writer.h"

namespace lirn::bridge {

struct BridgeRuntimeMetadata {
  OwnerKind ownerKind = OwnerKind::app;
  std::string ownerLabel;
  std::string buildVersion;
  bool operator==(const BridgeRuntimeMetadata&) const = default;
};

// The desktop program's health-probe view of /health.
struct HealthProbe {
  std::string status;
  std::uint32_t version = 0;
  std::optional<std::string> proof;  // absent or null: absent
};

// The orphan check's view of /health.
struct ReportedOwner {
  std::uint32_t processId = 0;
  BridgeRuntimeMetadata owner;
};

// The desktop program's view of the /api/register reply.
struct RegisterResponse {
  std::string url;
  std::string token;
};

// lirn-bridge's view of the /api/register reply (displayName required).
struct HelperRegisterResponse {
  std::string url;
  std::string token;
  std::string displayName;
};

// lirn-bridge's view of /health (`proof` skipped).
struct HealthResponse {
  std::string status;
  std::uint32_t version = 0;
  std::uint16_t port = 0;
  std::uint32_t processId = 0;
  BridgeRuntimeMetadata owner;
};

// Each reads one whole reply body (one JSON value, white space around it);
// the error is the JSON reader's text with its position.
std::expected<BridgeRuntimeMetadata, std::string> deserialize_bridge_runtime_metadata(
    std::string_view text);
std::expected<HealthProbe, std::string> deserialize_health_probe(std::string_view body);
std::expected<ReportedOwner, std::string> deserialize_reported_owner(std::string_view body);
std::expected<RegisterResponse, std::string> deserialize_register_response(std::string_view body);
std::expected<HelperRegisterResponse, std::string> deserialize_helper_register_response(
    std::string_view body);
std::expected<HealthResponse, std::string> deserialize_health_response(std::string_view body);

// Reads the owner record (object or 3-element array) at the source's position.
json::Status json_read(json::Source& s, BridgeRuntimeMetadata& owner);

// Writes the owner object in the writer's flavour.
void json_write(json::Writer& w, const BridgeRuntimeMetadata& owner);

// The owner object: response-body (compact) and pretty flavours.
std::string serialize_bridge_runtime_metadata(const BridgeRuntimeMetadata& owner);
std::string serialize_bridge_runtime_metadata_pretty(const BridgeRuntimeMetadata& owner);

// The desktop program's own owner record: app, "Lirn app", the version.
inline constexpr std::string_view kBuildVersion = "0.2.10";
BridgeRuntimeMetadata app_runtime_owner();

}  // namespace lirn::bridge
