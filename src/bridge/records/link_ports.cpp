/*
 * Keeps the list of former link ports on disk through locked read-modify-write cycles. At start,
 * load_link_ports seeds or trims the file and returns the ports to serve. Later uses pass through
 * a tracker, whose in-memory times hold back frequent writes, and reach update_link_port_file,
 * which recording a new port calls directly. Both cycles take the process mutex first and the
 * folder lock second, and hold them until the last write.
 */
#include "bridge/records/link_ports.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

#include "bridge/records/folder_lock.h"
#include "common/atomic_file.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/read_file.h"
#include "common/time.h"

namespace lirn::bridge {
namespace {

// One read-modify-write of the file at a time in this process.
std::mutex g_file_mutex;

std::filesystem::path file_in(const std::filesystem::path& dir) { return dir / kLinkPortsFileName; }

}  // namespace

std::expected<LinkPortsFile, LinkPortsReadError> read_link_ports_file(
    const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) {
    // Only ENOENT counts as not found. Other read errors, and text that does not parse below,
    // report false, which keeps the loader from seeding over an existing file.
    return std::unexpected(
        LinkPortsReadError{text.error().code == ENOENT, io_error_text(text.error().os_code())});
  }
  auto parsed = parse_link_ports_file(*text);
  if (!parsed) return std::unexpected(LinkPortsReadError{false, parsed.error()});
  return std::move(*parsed);
}

std::expected<void, std::string> write_link_ports_file(const std::filesystem::path& path,
                                                       const std::vector<LinkPort>& ports) {
  AtomicWriteOptions options;
  options.temp_name = TempNameRule::kReplaceExtensionPidTmp;
  options.secret = true;  // no secret inside, but it may create the 0700 data directory
  return error_as_text(
      write_file_atomically(path, serialize_link_ports_file(LinkPortsFile{ports}), options));
}

std::vector<std::uint16_t> load_link_ports(const std::filesystem::path& app_data_dir,
                                           const LinkPortsConfig& config) {
  return load_link_ports_at(app_data_dir, config, u128{now_unix_ms()});
}

std::vector<std::uint16_t> load_link_ports_at(const std::filesystem::path& app_data_dir,
                                              const LinkPortsConfig& config, u128 now) {
  const std::filesystem::path path = file_in(app_data_dir);
  std::vector<LinkPort> ports;
  {
    std::lock_guard guard(g_file_mutex);
    FolderLock folder_lock(app_data_dir);
    auto read = read_link_ports_file(path);
    if (read) {
      ports = std::move(read->ports);
    } else if (!read.error().notFound) {
      log_line(fmt::format("link ports unreadable, serving the preferred port only: {}",
                           read.error().message));
      // Returns before any write, so the unreadable file stays as it is.
      return {};
    } else {
      std::error_code ec;
      const bool has_registry =
          std::filesystem::is_regular_file(app_data_dir / "document_registry.json", ec);
      // A document registry without a ports file gets the first fallback port, 9899 by default,
      // marked as used now. Otherwise an empty list is written; either way the next start finds a
      // file and does not seed again.
      if (has_registry && !config.fallbackPorts.empty()) {
        ports.push_back(LinkPort{config.fallbackPorts.front(), now});
      }
      if (auto written = write_link_ports_file(path, ports); !written) {
        log_line(fmt::format("could not record link ports: {}", written.error()));
      }
    }

    std::vector<LinkPort> kept;
    for (const LinkPort& entry : ports) {
      // The times are unsigned, so a last use later than now would wrap to a huge age and retire
      // the port; it counts as age 0 instead. A port aged 2,591,999,999 ms stays, one aged
      // 2,592,000,000 ms goes.
      const u128 age = now > entry.lastUsedUnixMs ? now - entry.lastUsedUnixMs : 0;
      if (age < kLinkPortRetireMs) kept.push_back(entry);
    }
    // Entries are only ever dropped, so equal sizes mean nothing changed and the write is skipped.
    if (kept.size() != ports.size()) {
      if (auto written = write_link_ports_file(path, kept); !written) {
        log_line(fmt::format("could not retire link ports: {}", written.error()));
      }
    }
    ports = std::move(kept);
  }

  std::vector<std::uint16_t> out;
  for (const LinkPort& entry : ports) {
    // Filters the result only; such entries remain in the file.
    if (entry.port != 0 && entry.port != config.preferredPort) out.push_back(entry.port);
  }
  return out;
}

void record_link_port_now(const std::filesystem::path& app_data_dir, std::uint16_t port) {
  update_link_port_file(app_data_dir, port, u128{now_unix_ms()}, true);
}

void update_link_port_file(const std::filesystem::path& app_data_dir, std::uint16_t port, u128 time,
                           bool append) {
  const std::filesystem::path path = file_in(app_data_dir);
  std::lock_guard guard(g_file_mutex);
  FolderLock folder_lock(app_data_dir);
  std::vector<LinkPort> ports;
  if (auto read = read_link_ports_file(path)) ports = std::move(read->ports);

  auto found = std::find_if(ports.begin(), ports.end(),
                            [&](const LinkPort& entry) { return entry.port == port; });
  if (found != ports.end()) {
    // The stored time only moves forward, so a late call with an older time cannot shorten a
    // port's life.
    if (found->lastUsedUnixMs >= time) return;
    found->lastUsedUnixMs = time;
  } else {
    // Noting a use passes false here, so it cannot bring back a port that is no longer listed.
    if (!append) return;
    ports.push_back(LinkPort{port, time});
  }
  // Sorted by number, so the order in the file does not depend on the order of recording.
  std::stable_sort(ports.begin(), ports.end(),
                   [](const LinkPort& a, const LinkPort& b) { return a.port < b.port; });
  if (auto written = write_link_ports_file(path, ports); !written) {
    log_line(fmt::format("could not record link port {}: {}", port, written.error()));
  }
}

std::shared_ptr<LinkPortTracker> new_link_port_tracker(const std::filesystem::path& app_data_dir,
                                                       const LinkPortsConfig& config) {
  // Callers must check for null before noting a use, since that takes a reference.
  if (!config.servesLinkPorts) return nullptr;
  auto tracker = std::make_shared<LinkPortTracker>();
  tracker->appDataDir = app_data_dir;
  tracker->primaryPort = config.preferredPort;
  return tracker;
}

void note_link_port_use(LinkPortTracker& tracker, std::uint16_t port) {
  note_link_port_use_at(tracker, port, u128{now_unix_ms()});
}

void note_link_port_use_at(LinkPortTracker& tracker, std::uint16_t port, u128 now) {
  if (port == tracker.primaryPort) return;
  {
    std::lock_guard guard(tracker.mutex);
    auto found = tracker.lastRecorded.find(port);
    if (found != tracker.lastRecorded.end()) {
      // A clock set back gives 0, which counts as recently recorded. A port's first use in this
      // tracker finds no entry and goes straight to the file.
      const u128 since = now > found->second ? now - found->second : 0;
      if (since < kLinkPortNoteMs) return;
    }
    // Stored before the mutex is released, so other threads noting the same port return early
    // instead of also waiting for the file.
    tracker.lastRecorded[port] = now;
  }
  update_link_port_file(tracker.appDataDir, port, now, false);
}

}  // namespace lirn::bridge
