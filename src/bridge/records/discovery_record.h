#pragma once

// browser_bridge.json: which bridge serves this application data directory.
// Written 0600 (it holds both per-run secrets in clear text).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "bridge/records/document_types.h"
#include "bridge/records/owner_record.h"
#include "bridge/records/registry_store.h"

namespace lirn::bridge {

struct DiscoveryRecord {
  std::uint32_t version = 1;
  std::uint16_t port = 0;
  std::string registrationSecret;
  std::string proxySecret;  // empty when the file has none
  std::uint32_t processId = 0;
  u128 startedAtUnixMs = 0;
  BridgeRuntimeMetadata owner;
};

DiscoveryRecord new_discovery_record(std::uint16_t port, std::string registration_secret,
                                     std::string proxy_secret, u128 started_at_unix_ms,
                                     BridgeRuntimeMetadata owner);

std::filesystem::path discovery_record_path(const std::filesystem::path& app_data_dir);

// One member table serves both (discovery_record_json.cpp).
json::Status json_read(json::Source& s, DiscoveryRecord& r);
void json_write(json::Writer& w, const DiscoveryRecord& r);

std::string serialize_discovery_record(const DiscoveryRecord& record);
// Object (proxySecret optional) or exactly 7-element array; version not compared.
std::expected<DiscoveryRecord, StoreReadError> parse_discovery_record(std::string_view text);

std::expected<void, std::string> write_discovery_record(const DiscoveryRecord& record,
                                                        const std::filesystem::path& path);
std::expected<DiscoveryRecord, StoreReadError> read_discovery_record(
    const std::filesystem::path& path);

}  // namespace lirn::bridge
