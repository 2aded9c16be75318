#pragma once
// Installing a verified update: the archive (a gzip-compressed tar of the
// program folder's contents) is unpacked into a new folder beside the
// program folder, which is then swapped into place with one rename. Until
// that rename nothing of the running version changes, so a failure at any
// earlier step leaves it as it was.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace lirn::framework::updater {

struct UnpackLimits {
  std::uint64_t max_bytes = 2ull << 30;  // unpacked, all files together
  std::size_t max_entries = 20000;
};

// Unpacks into `into`, which must not exist yet. Takes regular files (their
// run bits kept) and folders only; refuses links, devices, absolute names
// and names with "..". On failure `into` may hold a partial tree.
std::expected<void, std::string> unpack_tar_gz(const std::filesystem::path& archive,
                                               const std::filesystem::path& into,
                                               UnpackLimits limits = {});

// Unpacks `archive` beside `program_dir`, checks that `required_program`
// is a runnable file at its top, swaps the new tree in and removes the old
// one. Refuses a folder holding anything but the new tree's entries and
// Lirn's programs. Fails without touching `program_dir`.
std::expected<void, std::string> install_update_archive(
    const std::filesystem::path& archive, const std::filesystem::path& program_dir,
    std::string_view required_program = "lirn-desktop", UnpackLimits limits = {});

}  // namespace lirn::framework::updater
