/*
 * Builds the state that requests are handled with, and derives variants by copying it and
 * replacing fields. The source state stays unchanged. Port and default_base_url are set together,
 * so they agree.
 */
#include "bridge/http/state.h"

#include <fmt/format.h>

namespace lirn::bridge::http {

std::string loopback_base_url(std::uint16_t port) {
  return fmt::format("http://127.0.0.1:{}", port);
}

BridgeHttpState new_bridge_http_state(DocumentRegistry registry, std::string registration_secret,
                                      std::string proxy_secret, std::uint16_t listener_port,
                                      std::shared_ptr<const AssetSource> assets,
                                      BridgeRuntimeMetadata owner) {
  return BridgeHttpState{
      .registry = std::move(registry),
      .registration_secret = std::move(registration_secret),
      .proxy_secret = std::move(proxy_secret),
      .default_base_url = loopback_base_url(listener_port),
      .owner = std::move(owner),
      .assets = std::move(assets),
      .link_ports = nullptr,
      .port = listener_port,
      .launch_desktop_app = {},
  };
}

BridgeHttpState clone_bridge_http_state(const BridgeHttpState& state,
                                        std::shared_ptr<LinkPortTracker> tracker) {
  BridgeHttpState copy = state;
  // The source state keeps its own reference, so a null here releases only the copy's share.
  copy.link_ports = std::move(tracker);
  return copy;
}

BridgeHttpState bridge_http_state_for_port(const BridgeHttpState& state, std::uint16_t port) {
  BridgeHttpState copy = state;
  copy.port = port;
  // Without this the copy would still hand out the source's port.
  copy.default_base_url = loopback_base_url(port);
  return copy;
}

}  // namespace lirn::bridge::http
