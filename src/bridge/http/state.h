#pragma once

// The router state every bridge request is handled with. Copies share the
// registry's table, the asset source and the link-port tracker; the texts and
// the port are fixed once a state is made.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "bridge/http/asset_source.h"
#include "bridge/records/document_registry.h"
#include "bridge/records/link_ports.h"
#include "bridge/records/owner_record.h"

namespace lirn::bridge::http {

// Starts the desktop program with one file; the error is the system's text.
// Blocking: the open-in-app route runs it on the blocking pool.
using DesktopLauncher = std::function<std::expected<void, std::string>(const std::string& path)>;

struct BridgeHttpState {
  DocumentRegistry registry;
  std::string registration_secret;
  std::string proxy_secret;
  std::string default_base_url;  // "http://127.0.0.1:<port>"
  BridgeRuntimeMetadata owner;
  std::shared_ptr<const AssetSource> assets;
  std::shared_ptr<LinkPortTracker> link_ports;  // may be null
  std::uint16_t port = 0;
  // Empty: open-in-app answers as for a missing desktop program.
  DesktopLauncher launch_desktop_app;
};

std::string loopback_base_url(std::uint16_t port);

BridgeHttpState new_bridge_http_state(DocumentRegistry registry, std::string registration_secret,
                                      std::string proxy_secret, std::uint16_t listener_port,
                                      std::shared_ptr<const AssetSource> assets,
                                      BridgeRuntimeMetadata owner);

// The state with `link_ports` replaced (null releases the tracker).
BridgeHttpState clone_bridge_http_state(const BridgeHttpState& state,
                                        std::shared_ptr<LinkPortTracker> tracker);

// The state of an extra listener: everything shared, port and base replaced.
BridgeHttpState bridge_http_state_for_port(const BridgeHttpState& state, std::uint16_t port);

}  // namespace lirn::bridge::http
