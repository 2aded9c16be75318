/*
 * Finds out whether a newer version is served and fetches its archive into a file.
 * check_for_update turns the first manifest it receives into an AvailableUpdate, which the caller
 * hands to download_and_verify; that streams the archive to disk and then reads it back for the
 * signature check. Nothing is remembered between the two calls. Errors come back as text, and an
 * archive that fails is unlinked.
 */
#include "framework/updater/updater.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/updater/https_fetch.h"
#include "framework/updater/minisign.h"

namespace lirn::framework::updater {

std::expected<std::optional<AvailableUpdate>, std::string> check_for_update(
    const UpdaterConfig& config) {
  if (config.endpoints.empty())
    return std::unexpected(std::string("No update endpoint is configured."));
  auto current = parse_release_version(config.current_version);
  if (!current)
    return std::unexpected(
        fmt::format("The running version {} is not a release version.", config.current_version));
  FetchOptions options;
  options.extra_ca_file = config.extra_ca_file;
  options.max_bytes = config.max_manifest_bytes;
  options.accept = "application/json";
  std::string last_error;
  for (const auto& endpoint : config.endpoints) {
    auto body = https_get_text(endpoint, options);
    if (!body) {
      last_error = body.error().text;
      // Only a failed fetch moves on to the next endpoint; a manifest that was received but cannot
      // be parsed ends the check below.
      continue;
    }
    auto manifest =
        parse_update_manifest(*body, config.target.empty() ? updater_target() : config.target);
    if (!manifest) return std::unexpected(manifest.error());
    // Comes before the platform test, so a missing build is an error only when the version is
    // newer. Running 0.2.11 and being served 0.2.11 or 0.2.11-rc.1 gives none.
    if (compare(manifest->version, *current) != std::strong_ordering::greater)
      return std::optional<AvailableUpdate>();
    if (!manifest->platform) {
      return std::unexpected(fmt::format("Lirn {} has no build for this computer ({}).",
                                         manifest->version_text,
                                         config.target.empty() ? updater_target() : config.target));
    }
    AvailableUpdate u;
    u.version = manifest->version_text;
    u.current_version = config.current_version;
    u.date = manifest->pub_date;
    u.body = manifest->notes;
    u.platform = *manifest->platform;
    return std::optional<AvailableUpdate>(std::move(u));
  }
  return std::unexpected(last_error);
}

std::expected<void, std::string> download_and_verify(const UpdaterConfig& config,
                                                     const AvailableUpdate& update,
                                                     const std::filesystem::path& file,
                                                     const DownloadProgress& progress) {
  // Key and signature first: a malformed one never costs a download.
  auto key = decode_configured_public_key(config.pubkey);
  if (!key) return std::unexpected(key.error().text);
  auto signature = parse_minisign_signature(update.platform.signature);
  if (!signature) return std::unexpected(signature.error().text);

  // O_EXCL refuses a name that already exists. That error returns directly, not through fail, so a
  // file this call did not create is not unlinked.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return std::unexpected(fmt::format("Could not store the update: {}", std::strerror(errno)));
  auto fail = [&](std::string text) -> std::expected<void, std::string> {
    // fd is -1 once closed, so a later failed verification unlinks the file without closing the
    // descriptor twice.
    if (fd >= 0) ::close(fd);
    fd = -1;
    ::unlink(file.c_str());
    return std::unexpected(std::move(text));
  };
  FetchOptions options;
  options.extra_ca_file = config.extra_ca_file;
  options.max_bytes = config.max_archive_bytes;
  FetchCallbacks callbacks;
  callbacks.on_start = [&](std::optional<std::uint64_t> length) {
    if (progress.started) progress.started(length);
  };
  callbacks.on_chunk = [&](std::string_view chunk) {
    const char* data = chunk.data();
    std::size_t left = chunk.size();
    while (left > 0) {
      // write may take part of the chunk, so the loop goes on from where it stopped; 0 counts as
      // failure, which keeps it from spinning.
      ssize_t n = ::write(fd, data, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    if (progress.progress) progress.progress(chunk.size());
    return true;
  };
  auto fetched = https_get(update.platform.url, options, callbacks);
  if (!fetched) return fail(fetched.error().text);
  if (::fsync(fd) != 0)
    return fail(fmt::format("Could not store the update: {}", std::strerror(errno)));
  ::close(fd);
  fd = -1;
  // Means that the bytes are stored, not that they verified; the signature check still follows.
  if (progress.finished) progress.finished();
  if (auto verified = verify_minisign_file(*key, *signature, file); !verified)
    return fail(verified.error().text);
  return {};
}

}  // namespace lirn::framework::updater
