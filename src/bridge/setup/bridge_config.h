#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/records/link_ports.h"

namespace lirn::bridge::setup {

// The fixed settings of one bridge start, the same in the desktop program and
// the helper program.
struct BridgeConfig {
  std::vector<std::uint16_t> fallbackPorts{9899, 9900, 9901, 9902, 9903,
                                           9904, 9905, 9906, 9907, 9908};
  std::chrono::milliseconds interval{5000};
  std::uint16_t preferredPort = 9898;
  std::string bindAddress = "127.0.0.1";
  bool servesLinkPorts = true;
  std::optional<std::string> secondBindAddress = std::string("::1");

  LinkPortsConfig link_ports_config() const {
    return LinkPortsConfig{preferredPort, fallbackPorts, servesLinkPorts};
  }
};

}  // namespace lirn::bridge::setup
