/*
 * Builds the discovery record for the running process and writes it as pretty JSON through an
 * atomic, secret-marked file write.
 */
#include <unistd.h>

#include "bridge/records/discovery_record.h"
#include "common/atomic_file.h"
#include "common/json/field.h"

namespace lirn::bridge {

DiscoveryRecord new_discovery_record(std::uint16_t port, std::string registration_secret,
                                     std::string proxy_secret, u128 started_at_unix_ms,
                                     BridgeRuntimeMetadata owner) {
  // The values are matched to DiscoveryRecord's members by position, so this order must follow the
  // struct. The two secrets are both strings, so swapping them would still compile. The process id
  // is that of the caller, so this must run in the process that serves the bridge.
  return DiscoveryRecord{1,
                         port,
                         std::move(registration_secret),
                         std::move(proxy_secret),
                         static_cast<std::uint32_t>(::getpid()),
                         started_at_unix_ms,
                         std::move(owner)};
}

std::filesystem::path discovery_record_path(const std::filesystem::path& app_data_dir) {
  return app_data_dir / "browser_bridge.json";
}

// No path and no size limit: the pretty writer cannot fail here.
std::string serialize_discovery_record(const DiscoveryRecord& record) {
  return *json::to_pretty(record);
}

std::expected<void, std::string> write_discovery_record(const DiscoveryRecord& record,
                                                        const std::filesystem::path& path) {
  AtomicWriteOptions options;
  options.temp_name = TempNameRule::kAppendTmp;
  options.secret = true;  // both per-run secrets in clear text
  return error_as_text(write_file_atomically(path, serialize_discovery_record(record), options));
}

}  // namespace lirn::bridge
