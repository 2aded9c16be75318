/*
 * Writes and checks two chained sh scripts, where the plain command runs the fallback and the
 * fallback runs the helper. The mark line inside a file decides whether it may be overwritten.
 * Installing writes the fallback first, then the plain shim where allowed, and ends in the same
 * inspection that callers can run alone, so its report describes what is on disk. The inspection
 * folds both shim states into one install record, with fallback trouble taking precedence over
 * plain trouble.
 */
#include "bridge/setup/cli_shim.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "bridge/records/owner_record.h"
#include "bridge/setup/text_file.h"
#include "common/atomic_file.h"
#include "common/json/writer.h"
#include "common/time.h"
#include "common/utf8.h"

namespace lirn::bridge::setup {
namespace {

constexpr std::string_view kLegacyId = "com.tamsen.lirn";

// The version comes from base and the time from previous, so an inspection alone doesn't make the
// record look newer.
InstallRecord repair_record(const InstallRecord& base, const InstallRecord& previous,
                            const std::filesystem::path& path, std::string message) {
  InstallRecord record;
  record.state = InstallState::repairRequired;
  // A base path that holds the legacy id wins over the given one:
  // "/data/com.tamsen.lirn/bin/lirn-bridge" stays in the record, while a path without the id is
  // replaced.
  record.path = base.path && base.path->find(kLegacyId) != std::string::npos
                    ? *base.path
                    : utf8_lossy(path.string());
  record.installedVersion = base.installedVersion;
  record.updatedAt = previous.updatedAt;
  record.message = std::move(message);
  return record;
}

std::string fallback_message(const CliShimInspection& inspection) {
  switch (inspection.state) {
    case CliShimState::Missing:
      return "Lirn-managed fallback CLI shim is missing.";
    case CliShimState::ManagedStale:
      return "Lirn-managed fallback CLI shim points at an old Lirn install.";
    case CliShimState::Unmanaged:
      return "Lirn-managed fallback CLI path is not managed by Lirn.";
    // ReadFailed lands here and keeps the inspection's own message, which names the file and the
    // error.
    default:
      return inspection.message.value_or("");
  }
}

// Unavailable gets its own text here, so the shorter message set by inspect_cli_shims shows only
// in the report's plain part.
std::string plain_message(const CliShimInspection& inspection) {
  switch (inspection.state) {
    case CliShimState::Missing:
      return "Plain lirn-bridge command is missing. Agents can use the fallback shim until Agent "
             "Bridge is repaired.";
    case CliShimState::ManagedStale:
      return "Plain lirn-bridge command points at an old Lirn install.";
    case CliShimState::Unmanaged:
      return "Plain lirn-bridge command already exists and is not managed by Lirn.";
    case CliShimState::Unavailable:
      return "Could not locate a user-local bin directory. Agents can use the fallback shim until "
             "Agent Bridge is "
             "repaired.";
    default:
      return inspection.message.value_or("");
  }
}

}  // namespace

std::string_view cli_shim_state_name(CliShimState state) {
  switch (state) {
    case CliShimState::Current:
      return "Current";
    case CliShimState::Missing:
      return "Missing";
    case CliShimState::ManagedStale:
      return "ManagedStale";
    case CliShimState::Unmanaged:
      return "Unmanaged";
    case CliShimState::ReadFailed:
      return "ReadFailed";
    case CliShimState::Unavailable:
      return "Unavailable";
  }
  // Reached only by a value outside the named states. Having no default lets a compiler warn when
  // a state is added.
  return "Missing";
}

// Inside single quotes sh treats no character but the quote as special, so spaces and $ pass
// unchanged. A quote closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string shell_single_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

// With exec the target replaces the shell, so its exit status reaches the caller directly, and
// "$@" keeps each argument whole. The exec line must match the one inspect_cli_shim builds, or
// freshly written shims would read as stale.
std::string cli_shim_text(const std::filesystem::path& target) {
  return "#!/bin/sh\n" + std::string(kShimMark) + "\nexec " + shell_single_quote(target.string()) +
         " \"$@\"\n";
}

std::filesystem::path fallback_cli_shim_path(const std::filesystem::path& app_data_dir) {
  return app_data_dir / "bin" / kShimName;
}

std::optional<std::filesystem::path> plain_cli_shim_path() {
  // The view covers a whole string literal, so data() ends in a null byte as getenv needs.
  if (const char* dir = std::getenv(kCliInstallDirVariable.data()))
    return std::filesystem::path(dir) / kShimName;
  for (const char* name : {"USERPROFILE", "HOME"}) {
    if (const char* home = std::getenv(name))
      return std::filesystem::path(home) / ".local" / "bin" / kShimName;
  }
  return std::nullopt;
}

std::expected<void, std::string> write_cli_shim(const std::filesystem::path& shim,
                                                const std::filesystem::path& target) {
  AtomicWriteOptions options;
  // Without the owner's execute bit inspect_cli_shim would call the new file ManagedStale.
  options.mode = 0755;
  return error_as_text(write_file_atomically(shim, cli_shim_text(target), options));
}

CliShimInspection inspect_cli_shim(const std::filesystem::path& shim,
                                   const std::optional<std::filesystem::path>& expected_target) {
  struct stat info {};
  // Any stat failure reads as Missing, which includes a symlink whose target is gone.
  if (::stat(shim.c_str(), &info) != 0) return {CliShimState::Missing, std::nullopt};
  auto text = read_utf8_text(shim);
  if (!text) {
    return {CliShimState::ReadFailed, "Could not read " + shim.string() + ": " + text.error()};
  }
  // The mark is checked before the other contents, so a foreign file is Unmanaged whatever its
  // mode or target.
  if (text->find(kShimMark) == std::string::npos) return {CliShimState::Unmanaged, std::nullopt};
  // The legacy id anywhere in the text makes the shim stale, even if its exec line names the
  // expected target.
  if (text->find(kLegacyId) != std::string::npos) return {CliShimState::ManagedStale, std::nullopt};
  // A shim that cannot be run is as good as a stale one: setup rewrites it.
  if ((info.st_mode & S_IXUSR) == 0) return {CliShimState::ManagedStale, std::nullopt};
  if (expected_target) {
    // The line breaks at both ends make this match a whole line, so a longer path or an added
    // argument doesn't pass. With no expected target this check is skipped, and a marked, runnable
    // shim is Current.
    const std::string line =
        "\nexec " + shell_single_quote(expected_target->string()) + " \"$@\"\n";
    if (text->find(line) == std::string::npos) return {CliShimState::ManagedStale, std::nullopt};
  }
  return {CliShimState::Current, std::nullopt};
}

CliShimReport inspect_cli_shims(const std::filesystem::path& app_data_dir,
                                const std::optional<std::filesystem::path>& helper,
                                const InstallRecord& previous) {
  CliShimReport report;
  report.fallbackPath = fallback_cli_shim_path(app_data_dir);
  report.fallback = inspect_cli_shim(report.fallbackPath, helper);
  report.plainPath = plain_cli_shim_path();
  if (report.plainPath) {
    // The plain shim is compared with the fallback's path, not the helper's, so moving the helper
    // makes only the fallback stale.
    report.plain = inspect_cli_shim(*report.plainPath, report.fallbackPath);
  } else {
    report.plain = {CliShimState::Unavailable, "Could not locate a user-local bin directory."};
  }
  if (report.fallback.state != CliShimState::Current) {
    report.record =
        repair_record(previous, previous, report.fallbackPath, fallback_message(report.fallback));
  } else if (report.plain.state != CliShimState::Current) {
    // In these three states something sits at the plain path, so the record names it, and
    // plainPath is set because they come from inspecting it. For Missing and Unavailable the
    // record names the fallback, which is known to be Current in this branch.
    const bool at_plain = report.plain.state == CliShimState::ManagedStale ||
                          report.plain.state == CliShimState::Unmanaged ||
                          report.plain.state == CliShimState::ReadFailed;
    report.record =
        repair_record(InstallRecord{}, previous, at_plain ? *report.plainPath : report.fallbackPath,
                      plain_message(report.plain));
  } else {
    // A Current plain shim implies that plainPath is set, so it can be dereferenced here.
    report.record.state = InstallState::installed;
    report.record.path = utf8_lossy(report.plainPath->string());
    report.record.installedVersion = std::string(kBuildVersion);
    report.record.updatedAt = previous.updatedAt;
  }
  // Set apart from the record, so a conflict still shows when the record tells of fallback
  // trouble.
  report.plainConflict = report.plain.state == CliShimState::Unmanaged;
  return report;
}

std::expected<CliShimReport, std::string> install_cli_shims(
    const std::filesystem::path& app_data_dir, const std::filesystem::path& helper) {
  const auto fallback = fallback_cli_shim_path(app_data_dir);
  // A failure here ends the install, since the plain shim would have nothing to run.
  if (auto written = write_cli_shim(fallback, helper); !written)
    return std::unexpected(written.error());
  bool wrote_plain = false;
  const auto plain = plain_cli_shim_path();
  if (plain) {
    // The plain path is written when it is free or holds a marked file; an unmarked or unreadable
    // file is left as it is.
    bool write = !file_exists(*plain);
    if (!write) {
      auto text = read_utf8_text(*plain);
      write = text && text->find(kShimMark) != std::string::npos;
    }
    // A failed plain write isn't returned as an error; the inspection at the end reports the
    // resulting state.
    if (write) wrote_plain = write_cli_shim(*plain, fallback).has_value();
  }
  // This goes in as the previous record, so the new time survives in the report even when the
  // inspection asks for a repair.
  InstallRecord base;
  base.state = InstallState::installed;
  base.path = utf8_lossy((wrote_plain ? *plain : fallback).string());
  base.installedVersion = std::string(kBuildVersion);
  base.updatedAt = now_unix_ms();
  return inspect_cli_shims(app_data_dir, helper, base);
}

}  // namespace lirn::bridge::setup
