#pragma once

// bridge_link_ports.json: the fallback ports a bridge handed out links on, so
// later bridge runs keep serving them until they go unused for 30 days.
//
// Writers in one process are serialised, and the read-modify-write is also
// serialised with the other program through an advisory lock on the folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/records/document_types.h"

namespace lirn::bridge {

inline constexpr std::string_view kLinkPortsFileName = "bridge_link_ports.json";
inline constexpr u128 kLinkPortRetireMs = 2'592'000'000;  // 30 days
inline constexpr u128 kLinkPortNoteMs = 86'400'000;       // 24 hours

struct LinkPort {
  std::uint16_t port = 0;
  u128 lastUsedUnixMs = 0;
  bool operator==(const LinkPort&) const = default;
};

struct LinkPortsFile {
  std::vector<LinkPort> ports;
};

// What the link ports need of the bridge configuration.
struct LinkPortsConfig {
  std::uint16_t preferredPort = 9898;
  std::vector<std::uint16_t> fallbackPorts{9899, 9900, 9901, 9902, 9903,
                                           9904, 9905, 9906, 9907, 9908};
  bool servesLinkPorts = true;
};

struct LinkPortsReadError {
  bool notFound = false;
  std::string message;  // OS error text or the JSON reader's text
};

// The pretty file text.
std::string serialize_link_ports_file(const LinkPortsFile& file);
// Reads a file text (`ports` required; object or one-element array).
std::expected<LinkPortsFile, std::string> parse_link_ports_file(std::string_view text);

std::expected<LinkPortsFile, LinkPortsReadError> read_link_ports_file(
    const std::filesystem::path& path);
std::expected<void, std::string> write_link_ports_file(const std::filesystem::path& path,
                                                       const std::vector<LinkPort>& ports);

// The bridge start's upkeep: seeds a missing file, retires ports unused for
// 30 days and returns the former ports to serve (never 0 or the preferred
// port). Never fails; problems are logged.
std::vector<std::uint16_t> load_link_ports(const std::filesystem::path& app_data_dir,
                                           const LinkPortsConfig& config);
std::vector<std::uint16_t> load_link_ports_at(const std::filesystem::path& app_data_dir,
                                              const LinkPortsConfig& config, u128 now);

// Records `port` with the current time, appending it when absent.
void record_link_port_now(const std::filesystem::path& app_data_dir, std::uint16_t port);

// The read-modify-write behind recording and noting a port use.
void update_link_port_file(const std::filesystem::path& app_data_dir, std::uint16_t port, u128 time,
                           bool append);

struct LinkPortTracker {
  std::filesystem::path appDataDir;
  std::uint16_t primaryPort = 0;
  std::mutex mutex;
  std::map<std::uint16_t, u128> lastRecorded;
};

// None when the configuration does not serve link ports.
std::shared_ptr<LinkPortTracker> new_link_port_tracker(const std::filesystem::path& app_data_dir,
                                                       const LinkPortsConfig& config);

// A link was served on `port`: updates the file at most once a day per port.
void note_link_port_use(LinkPortTracker& tracker, std::uint16_t port);
void note_link_port_use_at(LinkPortTracker& tracker, std::uint16_t port, u128 now);

}  // namespace lirn::bridge
