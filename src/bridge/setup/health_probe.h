#pragma once

// Asking a loopback port whether the bridge there is alive and ours, and
// clearing the port of a helper nobody owns any more. Nothing here reports an
// error: a failure reads as "not healthy" or "nothing ended".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/records/discovery_record.h"

namespace lirn::bridge::setup {

// GET /health?nonce=<nonce> on 127.0.0.1:port (connect 400 ms, read and write
// 1 s); the body of a reply whose status line holds " 200 ".
std::optional<std::string> request_bridge_health(std::uint16_t port, std::string_view nonce);

// The raw reply's body under the rules above (split out for tests).
std::optional<std::string> health_body_of_reply(std::string_view reply);

// Alive and proves it holds the record's proxySecret for a fresh nonce.
bool probe_bridge_health(const DiscoveryRecord& record);
// The proof check on a reply body (split out for tests).
bool health_reply_proves(std::string_view body, std::string_view nonce,
                         std::string_view proxy_secret);

// Ends the process on `port` when it is this installation's "lirn-bridge"
// (same directory as this program), says it is a background helper with that
// pid, and the discovery file does not name it. Logs the line before the kill.
bool end_orphaned_bridge_helper(std::uint16_t port, const std::filesystem::path& discovery_path);

// Ends the discovery file's background helper when it is healthy but of
// another build.
bool stop_bridge_helper_from_discovery(const std::filesystem::path& app_data_dir);

}  // namespace lirn::bridge::setup
