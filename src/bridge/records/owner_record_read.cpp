/*
 * Turns JSON text into the owner record and the narrow views of the bridge's replies. Each
 * deserialize function goes through read_whole, where the JSON module parses the text with the
 * json_read overload for the requested type. That overload hands a static table of members to
 * json::read_record, which fills the struct. ReportedOwner and HealthResponse contain an owner, so
 * reading them also goes through the BridgeRuntimeMetadata overload.
 */
#include "bridge/records/owner_record.h"
#include "common/json/record.h"

namespace lirn::bridge {
namespace {

// Moves the value out of the reader's result or reduces the reader's error to its text, so callers
// get a plain string and need not know the JSON module's error type.
template <class T>
std::expected<T, std::string> read_whole(std::string_view text) {
  auto value = json::read_text<T>(text);
  if (!value) return std::unexpected(value.error().text());
  return std::move(*value);
}

}  // namespace

// The order of the rows is also the order of the array form, so moving a row changes which member
// an array element fills.
json::Status json_read(json::Source& s, BridgeRuntimeMetadata& r) {
  static const json::Member<BridgeRuntimeMetadata> members[] = {
      json::member<&BridgeRuntimeMetadata::ownerKind>("ownerKind"),
      json::member<&BridgeRuntimeMetadata::ownerLabel>("ownerLabel"),
      json::member<&BridgeRuntimeMetadata::buildVersion>("buildVersion"),
  };
  return json::read_record(s, "BridgeRuntimeMetadata", members, r);
}

// Only proof may be missing; a reply without status or version is an error, not a probe with
// default values.
json::Status json_read(json::Source& s, HealthProbe& r) {
  static const json::Member<HealthProbe> members[] = {
      json::member<&HealthProbe::status>("status"),
      json::member<&HealthProbe::version>("version"),
      json::member<&HealthProbe::proof>("proof", json::Presence::optional),
  };
  return json::read_record(s, "HealthProbe", members, r);
}

json::Status json_read(json::Source& s, ReportedOwner& r) {
  static const json::Member<ReportedOwner> members[] = {
      json::member<&ReportedOwner::processId>("processId"),
      json::member<&ReportedOwner::owner>("owner"),
  };
  return json::read_record(s, "ReportedOwner", members, r);
}

json::Status json_read(json::Source& s, RegisterResponse& r) {
  static const json::Member<RegisterResponse> members[] = {
      json::member<&RegisterResponse::url>("url"),
      json::member<&RegisterResponse::token>("token"),
  };
  return json::read_record(s, "RegisterResponse", members, r);
}

// Passes the same record name as the desktop view, "RegisterResponse", although the struct
// differs. A reply without displayName fails here but is still accepted by the RegisterResponse
// overload.
json::Status json_read(json::Source& s, HelperRegisterResponse& r) {
  static const json::Member<HelperRegisterResponse> members[] = {
      json::member<&HelperRegisterResponse::url>("url"),
      json::member<&HelperRegisterResponse::token>("token"),
      json::member<&HelperRegisterResponse::displayName>("displayName"),
  };
  return json::read_record(s, "RegisterResponse", members, r);
}

json::Status json_read(json::Source& s, HealthResponse& r) {
  static const json::Member<HealthResponse> members[] = {
      json::member<&HealthResponse::status>("status"),
      json::member<&HealthResponse::version>("version"),
      json::member<&HealthResponse::port>("port"),
      json::member<&HealthResponse::processId>("processId"),
      json::member<&HealthResponse::owner>("owner"),
  };
  return json::read_record(s, "HealthResponse", members, r);
}

std::expected<BridgeRuntimeMetadata, std::string> deserialize_bridge_runtime_metadata(
    std::string_view text) {
  return read_whole<BridgeRuntimeMetadata>(text);
}
std::expected<HealthProbe, std::string> deserialize_health_probe(std::string_view body) {
  return read_whole<HealthProbe>(body);
}
std::expected<ReportedOwner, std::string> deserialize_reported_owner(std::string_view body) {
  return read_whole<ReportedOwner>(body);
}
std::expected<RegisterResponse, std::string> deserialize_register_response(std::string_view body) {
  return read_whole<RegisterResponse>(body);
}
std::expected<HelperRegisterResponse, std::string> deserialize_helper_register_response(
    std::string_view body) {
  return read_whole<HelperRegisterResponse>(body);
}
std::expected<HealthResponse, std::string> deserialize_health_response(std::string_view body) {
  return read_whole<HealthResponse>(body);
}

}  // namespace lirn::bridge
