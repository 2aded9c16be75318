#pragma once
// The update check and install, apart from the page: what the updater
// plugin runs on the blocking pool.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/updater/manifest.h"

namespace lirn::framework::updater {

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;         // Base64 of the minisign key file
  std::string extra_ca_file;  // tests only
  std::string current_version;
  std::string target;  // updater_target() unless a test says otherwise
  std::uint64_t max_manifest_bytes = 1 << 20;
  std::uint64_t max_archive_bytes = 512ull << 20;
};

struct AvailableUpdate {
  std::string version;
  std::string current_version;
  std::string date;
  std::string body;
  PlatformUpdate platform;
};

// Asks the endpoints in order; the first that answers decides. None when
// the served version is not newer than the running one.
std::expected<std::optional<AvailableUpdate>, std::string> check_for_update(
    const UpdaterConfig& config);

struct DownloadProgress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> progress;
  std::function<void()> finished;
};

// Downloads the archive into `file` (created; must not exist) and verifies
// its signature against the configured key. On failure `file` is removed.
std::expected<void, std::string> download_and_verify(const UpdaterConfig& config,
                                                     const AvailableUpdate& update,
                                                     const std::filesystem::path& file,
                                                     const DownloadProgress& progress);

}  // namespace lirn::framework::updater
