// AFL++ target for the stored records and the reply views the programs read.
// The first input byte picks the reader, the rest is the file's text:
//   0 document registry store   1 discovery record    2 Agent Bridge settings
//   3 link ports                4 bridge owner record 5 the reply views
//   6 proxy runtime config      7 proxy service config
//   8 local trust marker        9 session file
//  10 a whole HTTP reply from a port the bridge should be on
// Whatever a reader accepts must write back (where the record has a writer)
// to a text that reads to the same record. Built and run by scripts/fuzz.

#include <cstdlib>
#include <string>

#include "bin/lirn-local-proxy/lib/config.h"
#include "bridge/records/agent_bridge_settings.h"
#include "bridge/records/discovery_record.h"
#include "bridge/records/link_ports.h"
#include "bridge/records/owner_record.h"
#include "bridge/records/proxy_config.h"
#include "bridge/records/registry_store.h"
#include "bridge/records/session_file.h"
#include "bridge/setup/health_probe.h"
#include "bridge/setup/loopback_http.h"
#include "common/utf8.h"
#include "fuzz_target.h"
#include "support/scratch.h"

namespace {

namespace bridge = lirn::bridge;

using lirn::fuzz::require;

// A reader's failure text ends with where reading stopped.
void check_error_text(const std::string& text) {
  const auto at = text.rfind(" at line ");
  require(at != std::string::npos && text.find(" column ", at) != std::string::npos);
}

void run_registry(std::string_view text) {
  auto file = bridge::parse_registry_store_file(text);
  if (!file) {
    require(file.error().kind == bridge::StoreReadError::Kind::InvalidData ||
            file.error().kind == bridge::StoreReadError::Kind::UnexpectedEof);
    return check_error_text(file.error().message);
  }
  auto written = bridge::serialize_registry_store_file(*file);
  if (!written) {
    // The one refusal: a path the file cannot hold as text.
    bool unwritable = false;
    for (const auto& entry : file->entries) {
      unwritable =
          unwritable || !lirn::is_valid_utf8(entry.path) || !lirn::is_valid_utf8(entry.assetRoot);
    }
    require(unwritable && written.error() == "path contains invalid UTF-8 characters");
    return;
  }
  auto again = bridge::parse_registry_store_file(*written);
  require(again.has_value());
  require(bridge::serialize_registry_store_file(*again) == written);
}

void run_discovery(std::string_view text) {
  auto record = bridge::parse_discovery_record(text);
  if (!record) return check_error_text(record.error().message);
  const std::string written = bridge::serialize_discovery_record(*record);
  auto again = bridge::parse_discovery_record(written);
  require(again.has_value() && bridge::serialize_discovery_record(*again) == written);
  require(again->owner == record->owner && again->port == record->port &&
          again->proxySecret == record->proxySecret);
}

void run_settings(std::string_view text) {
  auto settings = bridge::deserialize_agent_bridge_settings(text);
  // The loader never fails: it gives the defaults and says why.
  static lirn::fuzz::MemoryFile file;
  file.set(text);
  const auto loaded = bridge::load_agent_bridge_settings(file.path());
  const auto refused = [&](bridge::SettingsIssueKind kind) {
    return loaded.issue && loaded.issue->kind == kind &&
           loaded.settings == bridge::AgentBridgeSettings{};
  };
  if (!settings) check_error_text(settings.error());
  if (!lirn::is_valid_utf8(text)) {
    require(refused(bridge::SettingsIssueKind::readFailed));
  } else if (!settings) {
    require(refused(bridge::SettingsIssueKind::malformed));
  } else if (settings->version != 1) {
    require(refused(bridge::SettingsIssueKind::unsupportedVersion));
  } else {
    require(!loaded.issue && loaded.settings == *settings);
  }
  if (!settings) return;
  auto again =
      bridge::deserialize_agent_bridge_settings(bridge::serialize_agent_bridge_settings(*settings));
  require(again.has_value() && *again == *settings);
  auto pretty = bridge::deserialize_agent_bridge_settings(
      bridge::serialize_agent_bridge_settings_pretty(*settings));
  bridge::AgentBridgeSettings stored = *settings;
  stored.version = 1;
  require(pretty.has_value() && *pretty == stored);
}

void run_link_ports(std::string_view text) {
  auto file = bridge::parse_link_ports_file(text);
  if (!file) return check_error_text(file.error());
  auto again = bridge::parse_link_ports_file(bridge::serialize_link_ports_file(*file));
  require(again.has_value() && again->ports == file->ports);
}

void run_owner(std::string_view text) {
  auto owner = bridge::deserialize_bridge_runtime_metadata(text);
  if (!owner) return check_error_text(owner.error());
  for (const std::string& written : {bridge::serialize_bridge_runtime_metadata(*owner),
                                     bridge::serialize_bridge_runtime_metadata_pretty(*owner)}) {
    auto again = bridge::deserialize_bridge_runtime_metadata(written);
    require(again.has_value() && *again == *owner);
  }
}

void run_replies(std::string_view body) {
  const auto check = [](const auto& read) {
    if (!read) check_error_text(read.error());
  };
  check(bridge::deserialize_health_probe(body));
  check(bridge::deserialize_reported_owner(body));
  check(bridge::deserialize_register_response(body));
  check(bridge::deserialize_helper_register_response(body));
  auto health = bridge::deserialize_health_response(body);
  check(health);
  // A full /health reply is also every narrower view of it.
  if (health) {
    require(bridge::deserialize_health_probe(body).has_value());
    require(bridge::deserialize_reported_owner(body).has_value());
  }
}

// What answers on the bridge's port may be anything; the split keeps the
// body as it came, and only the right secret proves a health reply.
void run_raw_reply(std::string_view reply) {
  auto split = lirn::bridge::setup::split_http_reply(reply);
  const auto body = lirn::bridge::setup::health_body_of_reply(reply);
  if (split) require(reply.ends_with(split->body));
  if (body && split) require(split->body == *body);
  const std::string_view answer = body ? std::string_view(*body) : reply;
  run_replies(answer);
  (void)lirn::bridge::setup::health_reply_proves(answer, "bm9uY2U", "secret");
}

void run_proxy_runtime(std::string_view text) {
  auto config = bridge::deserialize_proxy_runtime_config(text);
  static lirn::fuzz::MemoryFile file;
  file.set(text);
  auto read = bridge::read_proxy_runtime_config(file.path());
  if (!config) {
    check_error_text(config.error());
    require(!read && read.error() == "Lirn local proxy config is invalid.");
    return;
  }
  require(read.has_value() && *read == *config);
  // What the proxy then accepts of it is a configuration it can serve.
  auto usable = lirn::local_proxy::local_proxy_config_from_file(*config, true, false);
  if (usable) {
    require(usable->bridge_port != 0 && usable->proxy_port != 0);
    require(usable->proxy_secret.find_first_not_of(" \t\r\n") != std::string::npos);
  }
}

void run_proxy_service(std::string_view text) {
  auto config = bridge::deserialize_managed_proxy_service_config(text);
  static lirn::fuzz::MemoryFile file;
  file.set(text);
  auto read = bridge::read_managed_proxy_service_config(file.path());
  if (!config) {
    check_error_text(config.error());
    require(!read.has_value());
    return;
  }
  // The file reader takes UTF-8 only.
  require(read.has_value() == lirn::is_valid_utf8(text));
  if (read) require(*read == *config);
}

void run_trust_marker(std::string_view text) {
  auto marker = bridge::read_local_trust_marker(text);
  if (!marker) check_error_text(marker.error());
}

void run_session(std::string_view text) {
  auto session = bridge::parse_session_file(text);
  if (!session) check_error_text(session.error());
}

}  // namespace

void lirn::fuzz::run_one(std::string_view input) {
  if (input.empty()) return;
  const auto kind = static_cast<unsigned char>(input[0]) % 11;
  input.remove_prefix(1);
  switch (kind) {
    case 0:
      return run_registry(input);
    case 1:
      return run_discovery(input);
    case 2:
      return run_settings(input);
    case 3:
      return run_link_ports(input);
    case 4:
      return run_owner(input);
    case 5:
      return run_replies(input);
    case 6:
      return run_proxy_runtime(input);
    case 7:
      return run_proxy_service(input);
    case 8:
      return run_trust_marker(input);
    case 9:
      return run_session(input);
    default:
      return run_raw_reply(input);
  }
}
