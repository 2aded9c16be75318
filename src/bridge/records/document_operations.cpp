/*
 * Reads, writes and follows links from registered documents, each reached by a token that the
 * registry turns into an entry. Document reads go through open_document_file, which accepts only a
 * regular file still at its registered path, and then read_state, which returns content, hash and
 * modification time from one descriptor. A write compares that state with what the caller last saw
 * before replacing the file. Assets and relative links must stay inside the entry's assetRoot,
 * while wikilinks are searched for below the note's own folder. Unchanged files share a
 * process-wide hash cache.
 */
#include "bridge/records/document_operations.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <utility>

#include "bridge/records/wikilink.h"
#include "common/atomic_file.h"
#include "common/crypto/sha256.h"
#include "common/file_kinds.h"
#include "common/paths.h"
#include "common/time.h"
#include "common/utf8.h"
#include "common/versioned_replace.h"

namespace lirn::bridge {
namespace {

using Kind = DocumentRegistryError::Kind;

// The third member stays empty here; write_document fills it for StaleWrite with the state found
// on disk.
DocumentRegistryError error(Kind kind, std::string io = {}) {
  return DocumentRegistryError{kind, std::move(io), std::nullopt};
}

// Call it directly after the failing call, before anything else can overwrite errno.
std::error_code errno_code() { return std::error_code(errno, std::generic_category()); }

// ENOTDIR counts as missing too: /a/b.md gives it once /a has become a file.
bool is_missing(int err) { return err == ENOENT || err == ENOTDIR; }

// Closes a descriptor on scope exit.
struct Fd {
  // -1 means nothing to close; open_document_file sets it back to -1 to hand its descriptor to the
  // caller.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Every component is a name, "." or ".."; no leading "/", no backslash
// (a Windows separator or drive form) and no NUL.
bool is_plain_relative(std::string_view text) {
  // "../img/a.png" passes here. Whether it leaves the permitted folder is decided later, by
  // comparing the canonical path with assetRoot.
  if (text.empty() || is_absolute_path(text)) return false;
  return text.find('\\') == std::string_view::npos && text.find('\0') == std::string_view::npos;
}

std::optional<std::string_view> image_mime_type(std::string_view path) {
  auto extension = file_kind_extension(path);
  if (!extension || !is_valid_utf8(*extension)) return std::nullopt;
  // Only ASCII letters are folded, so "PNG" matches "png" whatever the locale.
  for (char& c : *extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // This is the full list of images that can be served; any other extension, such as svg, ends as
  // AssetNotSupported.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kTypes{{
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
  }};
  for (const auto& [ext, mime] : kTypes) {
    if (ext == *extension) return mime;
  }
  return std::nullopt;
}

constexpr std::size_t kToTheEnd = std::string::npos;

// Reads an open descriptor on after the bytes `out` holds, without
// zero-filling the buffer first: to its end, or only until it holds `stop_at`
// bytes. The buffer starts with room for `size_hint` bytes and one more.
std::error_code read_into(int fd, std::string& out, std::size_t size_hint, std::size_t stop_at,
                          bool& at_end) {
  std::size_t have = out.size();
  // The spare byte lets the final read, the one returning 0, happen without growing the buffer:
  // for a hint of 5000, room is 5001. Room must also exceed what `out` already holds, or the
  // resize below would cut it off.
  std::size_t room = std::max<std::size_t>(std::max(size_hint, have) + 1, 4096);
  std::error_code failed;
  at_end = false;
  // With a stop_at of 0 and an empty `out` nothing is read and at_end stays false, so at_end false
  // doesn't mean that more bytes exist.
  while (!at_end && !failed && have != stop_at) {
    // Bytes already in the string survive the resize, and the length the callback returns becomes
    // the new size, dropping the unused room.
    out.resize_and_overwrite(room, [&](char* data, std::size_t) {
      // A read can jump past stop_at when the file has grown, because room is larger. The
      // inequality then no longer stops the loop, and the file is read to its end.
      while (have < room && have != stop_at) {
        const ssize_t n = ::read(fd, data + have, room - have);
        if (n < 0) {
          if (errno == EINTR) continue;
          failed = errno_code();
          break;
        }
        if (n == 0) {
          at_end = true;
          break;
        }
        have += static_cast<std::size_t>(n);
      }
      return have;
    });
    // Matters when the buffer was filled before the end was reached: 4096 bytes of room become
    // 8192.
    room *= 2;
  }
  return failed;
}

// Reads an open descriptor to its end; a file that grows meanwhile is still
// read to its end.
std::expected<std::string, std::error_code> read_all(int fd, std::size_t size_hint) {
  std::string out;
  bool at_end = false;
  if (auto failed = read_into(fd, out, size_hint, kToTheEnd, at_end)) {
    return std::unexpected(failed);
  }
  return out;
}

// A path made only of names: absolute, no empty, "." or ".." component and
// no trailing "/", so that it is its own canonical form when no component
// is a link.
bool is_plain_absolute(std::string_view path) {
  // The size test turns away "/" itself, which has no name in it.
  if (path.size() < 2 || path.front() != '/' || path.back() == '/') return false;
  // Takes the text between slashes in turn. For "/a//b" the first name is "a"; the next starts at
  // 3, where another slash stands, so it is empty and the path is refused.
  std::size_t at = 1;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(at, end - at);
    if (name.empty() || name == "." || name == "..") return false;
    at = end + 1;
  }
  return true;
}

// Opens a registered file in one call when its path is plain and names a
// regular file with no link on the way, which is what the step-by-step check
// (canonical path, stat, open without following) accepts; -1 for anything
// else, which that check then names. The stat first keeps the open off FIFOs
// and devices.
int open_plain_path(const std::string& path) {
  if (!is_plain_absolute(path)) return -1;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW;
  // O_NOFOLLOW covers only the last component; this refuses a link in any of them.
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  // Every failure becomes -1, including that of a kernel without openat2, so the caller's
  // step-by-step check still gets to open the file or name the error.
  return fd < 0 ? -1 : static_cast<int>(fd);
}

// The path an open descriptor refers to now.
std::optional<std::string> opened_path(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char buffer[4096];
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  // readlink cuts off silently, so a completely filled buffer may hold only part of a path and is
  // treated as unknown.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(n));
}

bool is_skipped_folder(std::string_view name) {
  return name.starts_with('.') || name == "node_modules";
}

// One budget is passed by reference through the whole recursion, so it limits the entire search,
// not each folder.
struct WalkBudget {
  int entries_left = kWikilinkSearchMaxEntries;
};

std::expected<std::optional<std::string>, DocumentRegistryError> search_folder(
    const std::string& folder, const std::string& key, int depth, WalkBudget& budget) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    // A folder that can't be opened for lack of permission, or that vanished, counts as holding no
    // match, so the rest of the search goes on.
    if (errno == EACCES || errno == EPERM || is_missing(errno)) return std::nullopt;
    return std::unexpected(error(Kind::StatFailed, io_error_text(errno_code())));
  }
  std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* item = ::readdir(dir);
    if (item == nullptr) {
      if (errno == 0) return std::nullopt;
      if (errno == EACCES) return std::nullopt;
      return std::unexpected(error(Kind::StatFailed, io_error_text(errno_code())));
    }
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    // With 2 entries left, the first two are examined and the third takes the count to -1 and
    // stops. The count stays negative, so each calling level stops at its next entry as well. A
    // search cut short looks the same as one that found nothing.
    if (--budget.entries_left < 0) return std::nullopt;
    const std::string child = join_path(folder, name);
    struct stat st {};
    if (::lstat(child.c_str(), &st) != 0) {
      if (errno == EACCES || is_missing(errno)) continue;
      return std::unexpected(error(Kind::StatFailed, io_error_text(errno_code())));
    }
    // Links are neither followed nor matched, so a link back to a parent folder can't make the
    // walk loop.
    if (S_ISLNK(st.st_mode)) continue;
    if (S_ISDIR(st.st_mode)) {
      // The starting folder has depth 0, so a limit of 3 would search depths 0, 1 and 2. The
      // skipped names apply to subfolders only, not to the starting folder.
      if (depth + 1 >= kWikilinkSearchMaxDepth || is_skipped_folder(name)) continue;
      auto found = search_folder(child, key, depth + 1, budget);
      // An error or a hit ends the search at every level; an empty result moves on to the next
      // entry.
      if (!found || *found) return found;
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    const FileKind* kind = file_kind_for_path(name);
    // The first match wins, in the order readdir gives and going into subfolders as they are met.
    // When two notes share a key, the result therefore depends on directory order.
    if (kind != nullptr && kind->kind == "markdown" && wikilink_key(utf8_lossy(name)) == key) {
      return child;
    }
  }
}

}  // namespace

// On success the caller owns the returned descriptor and must close it, and `st` describes that
// open file.
std::expected<int, DocumentRegistryError> open_document_file(const RegistryEntry& entry,
                                                             struct stat& st) {
  Fd file{open_plain_path(entry.path)};
  if (file.fd < 0) {
    // Not the plain case: check step by step, each failure named as before.
    auto canonical = canonicalize(entry.path);
    if (!canonical) {
      if (is_missing(canonical.error().value())) return std::unexpected(error(Kind::FileMissing));
      return std::unexpected(error(Kind::StatFailed, io_error_text(canonical.error())));
    }
    // Each path starting with the other means they are the same path. A document now reached
    // through a link is thus reported missing, even though its target exists.
    if (!(path_starts_with(*canonical, entry.path) && path_starts_with(entry.path, *canonical))) {
      return std::unexpected(error(Kind::FileMissing));
    }
    if (::stat(entry.path.c_str(), &st) != 0) {
      if (is_missing(errno)) return std::unexpected(error(Kind::FileMissing));
      return std::unexpected(error(Kind::StatFailed, io_error_text(errno_code())));
    }
    if (!S_ISREG(st.st_mode)) return std::unexpected(error(Kind::FileMissing));

    file.fd = ::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (file.fd < 0) {
      // ELOOP means the last component turned into a link after the checks above.
      if (is_missing(errno) || errno == ELOOP) return std::unexpected(error(Kind::FileMissing));
      return std::unexpected(error(Kind::ReadFailed, io_error_text(errno_code())));
    }
  }
  // The times come from the file actually read.
  if (::fstat(file.fd, &st) != 0) {
    return std::unexpected(error(Kind::StatFailed, io_error_text(errno_code())));
  }
  // Checked again on the descriptor, because the path may have come to name something else between
  // stat and open.
  if (!S_ISREG(st.st_mode)) return std::unexpected(error(Kind::FileMissing));
  // Sets the guard to -1 so that its destructor doesn't close the descriptor being returned.
  return std::exchange(file.fd, -1);
}

DocumentRegistryError content_not_utf8_error() { return error(Kind::NotText); }

// One cache serves every read in the process and is created on first use.
FileHashCache& document_hash_cache() {
  static FileHashCache cache(64);
  return cache;
}

namespace {

// read_document_state; sets `too_big` (and reads nothing) when the opened
// file holds more than `max_bytes`.
std::expected<DocumentState, DocumentRegistryError> read_state(const RegistryEntry& entry,
                                                               HashReuse reuse,
                                                               std::size_t max_bytes,
                                                               bool& too_big) {
  too_big = false;
  struct stat st {};
  auto opened = open_document_file(entry, st);
  if (!opened) return std::unexpected(std::move(opened.error()));
  Fd file{*opened};
  // A file of exactly max_bytes is still read. The ReadFailed returned here only fills the result;
  // read_small_document looks at too_big first and discards it.
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    too_big = true;
    return std::unexpected(error(Kind::ReadFailed));
  }
  // One read for the size fstat gave; a second fstat then tells whether the
  // file kept one identity across the read (a write meanwhile moves its change
  // time), and a file that changed is read on to its end.
  const FileIdentity identity = file_identity(st);
  std::string content;
  bool at_end = false;
  const auto size = static_cast<std::size_t>(st.st_size);
  if (auto failed = read_into(file.fd, content, size, size, at_end)) {
    return std::unexpected(error(Kind::ReadFailed, io_error_text(failed)));
  }
  struct stat after {};
  // All three conditions are needed. If a file of 100 bytes is cut to 60 before the read, the
  // content has 60 bytes and doesn't count as stable.
  const bool stable =
      ::fstat(file.fd, &after) == 0 && file_identity(after) == identity && content.size() == size;
  // If 50 bytes are appended just after the first 100 were read, the identity differs and this
  // call adds the remaining 50. When the first call already met the end, there is nothing more to
  // fetch.
  if (!stable && !at_end) {
    if (auto failed = read_into(file.fd, content, size, kToTheEnd, at_end)) {
      return std::unexpected(error(Kind::ReadFailed, io_error_text(failed)));
    }
  }
  if (!is_valid_utf8(content)) return std::unexpected(content_not_utf8_error());

  DocumentState state;
  state.displayName = entry.displayName;
  state.displayPath = entry.displayPath;
  state.kind = entry.kind;
  std::optional<std::string> known;
  // The identity stands for these bytes only if it held across the read, so an unstable read
  // neither looks up nor stores a hash.
  if (stable && reuse == HashReuse::unchanged_files) known = document_hash_cache().find(identity);
  if (known) {
    state.hash = std::move(*known);
  } else {
    state.hash = crypto::sha256_hex(content);
    if (stable) document_hash_cache().remember(identity, state.hash, file_clock_now_ns());
  }
  // Taken from the fstat before the read. A time that can't be expressed becomes 0, and
  // write_document compares against that same value.
  state.mtime = unix_ms_from_timespec(st.st_mtim).value_or(0);
  state.content = std::move(content);
  return state;
}

}  // namespace

std::expected<DocumentState, DocumentRegistryError> read_document_state(const RegistryEntry& entry,
                                                                        HashReuse reuse) {
  bool too_big = false;
  // With the largest possible limit too_big has nothing to report, so it is ignored.
  return read_state(entry, reuse, std::numeric_limits<std::size_t>::max(), too_big);
}

std::expected<DocumentState, DocumentRegistryError> read_document(const DocumentRegistry& registry,
                                                                  std::string_view token) {
  auto entry = lookup_document(registry, token);
  if (!entry) return std::unexpected(entry.error());
  return read_document_state(*entry);
}

// An empty outer optional means no answer from here, because the document isn't loaded or is over
// max_bytes; an error inside it is a real result for the token.
std::optional<std::expected<DocumentState, DocumentRegistryError>> read_small_document(
    const DocumentRegistry& registry, std::string_view token, std::size_t max_bytes) {
  auto entry = find_loaded_document(registry, token);
  if (!entry) return std::nullopt;
  bool too_big = false;
  auto state = read_state(*entry, HashReuse::unchanged_files, max_bytes, too_big);
  if (too_big) return std::nullopt;
  return state;
}

std::expected<DocumentStatus, DocumentRegistryError> document_status(
    const DocumentRegistry& registry, std::string_view token) {
  auto entry = lookup_document(registry, token);
  if (!entry) return std::unexpected(entry.error());
  DocumentStatus status{entry->displayName, entry->displayPath, entry->kind,
                        FileStatus::ready,  std::nullopt,       std::nullopt};
  // Even a status reads the whole file, since it reports the hash along with the time.
  auto state = read_document_state(*entry);
  if (state) {
    status.hash = std::move(state->hash);
    status.mtime = state->mtime;
    return status;
  }
  // Only a missing file becomes a status of its own, with hash and mtime left empty; other
  // failures stay errors.
  if (state.error().kind != Kind::FileMissing) return std::unexpected(state.error());
  status.fileStatus = FileStatus::deleted;
  return status;
}

std::expected<DocumentState, DocumentRegistryError> write_document(const DocumentRegistry& registry,
                                                                   std::string_view token,
                                                                   std::string_view content,
                                                                   std::string_view expected_hash,
                                                                   u128 expected_mtime) {
  auto entry = lookup_document(registry, token);
  if (!entry) return std::unexpected(entry.error());

  if (!parent_path(entry->path)) {
    return std::unexpected(error(Kind::WriteFailed, "registered file has no parent directory"));
  }
  // The precondition is checked against a hash of the bytes on disk now,
  // under the lock the desktop's saves of this note take too.
  std::optional<DocumentRegistryError> refused;
  auto written = versioned_replace(entry->path, content, [&] {
    // HashReuse::never forces a fresh hash, so the decision to overwrite doesn't rest on a cached
    // one.
    auto current = read_document_state(*entry, HashReuse::never);
    if (!current) {
      // The callback can only answer yes or no, so the reason for a refusal leaves through
      // `refused`.
      refused = std::move(current.error());
    } else if (current->hash != expected_hash || current->mtime != expected_mtime) {
      refused = DocumentRegistryError{Kind::StaleWrite, {}, std::move(*current)};
    }
    return !refused;
  });
  if (!written) {
    // A folder or other non-file in the note's place reads as deleted too.
    std::error_code ec;
    if (written.error().kind == FileErrorKind::not_found ||
        !std::filesystem::is_regular_file(entry->path, ec)) {
      return std::unexpected(error(Kind::FileMissing));
    }
    const Kind kind =
        written.error().kind == FileErrorKind::permission ? Kind::WriteDenied : Kind::WriteFailed;
    return std::unexpected(error(kind, std::move(written.error().message)));
  }
  // A refusal by the callback is looked for separately, after the errors of the replace itself.
  if (refused) return std::unexpected(std::move(*refused));
  // Reads the file again, so the caller gets the hash and mtime to pass as the expected values of
  // its next write.
  return read_document_state(*entry);
}

void remove_abandoned_document_temp_files(const DocumentRegistry& registry) {
  // A set, so a folder holding many registered documents is cleaned once.
  std::set<std::string> folders;
  for (const auto& entry : load_stored_entries(registry)) {
    if (auto folder = parent_path(entry.path)) folders.insert(std::move(*folder));
  }
  // A failure in one folder is ignored and doesn't keep the others from being cleaned.
  for (const auto& folder : folders) (void)remove_abandoned_temp_files(folder);
}

std::expected<DocumentAsset, DocumentRegistryError> read_document_asset(
    const DocumentRegistry& registry, std::string_view token, std::string_view path_text) {
  auto entry = lookup_document(registry, token);
  if (!entry) return std::unexpected(entry.error());
  const std::string_view relative = trim_whitespace(path_text);
  if (!is_plain_relative(relative)) return std::unexpected(error(Kind::AssetDenied));
  const auto folder = parent_path(entry->path);
  if (!folder) return std::unexpected(error(Kind::AssetDenied));
  const std::string candidate = join_path(*folder, relative);
  // Decided from the name before the disk is touched, so an unsupported type is reported as such
  // even when the file doesn't exist.
  const auto mime = image_mime_type(candidate);
  if (!mime) return std::unexpected(error(Kind::AssetNotSupported));

  struct stat st {};
  if (::lstat(candidate.c_str(), &st) != 0) {
    return std::unexpected(error(is_missing(errno) ? Kind::AssetNotFound : Kind::AssetDenied));
  }
  // lstat describes the last component itself, so a link is refused even if it points inside
  // assetRoot.
  if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode)) return std::unexpected(error(Kind::AssetDenied));
  auto canonical = canonicalize(candidate);
  if (!canonical) {
    return std::unexpected(
        error(is_missing(canonical.error().value()) ? Kind::AssetNotFound : Kind::AssetDenied));
  }
  // For a note at /notes/a/x.md, "../img/p.png" resolves to /notes/img/p.png: accepted when
  // assetRoot is /notes, denied when it is /notes/a. Only the canonical path can decide this,
  // since it has ".." and links resolved.
  if (!path_starts_with(*canonical, entry->assetRoot)) {
    return std::unexpected(error(Kind::AssetDenied));
  }
  if (::stat(canonical->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::unexpected(error(Kind::AssetNotFound));
  }
  return DocumentAsset{std::move(*canonical), std::string(*mime), entry->assetRoot};
}

std::expected<std::string, DocumentRegistryError> read_document_asset_bytes(
    const DocumentAsset& asset) {
  Fd file{::open(asset.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (file.fd < 0) {
    return std::unexpected(error(is_missing(errno) ? Kind::AssetNotFound : Kind::AssetDenied));
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::unexpected(error(Kind::AssetNotFound));
  }
  // Time may pass between read_document_asset and this call, and O_NOFOLLOW guards only the last
  // component. A parent folder swapped for a link shows up in the path of the open descriptor,
  // which is checked against assetRoot again.
  const auto now_at = opened_path(file.fd);
  if (!now_at || !path_starts_with(*now_at, asset.assetRoot)) {
    return std::unexpected(error(Kind::AssetDenied));
  }
  auto bytes = read_all(file.fd, static_cast<std::size_t>(st.st_size));
  if (!bytes) return std::unexpected(error(Kind::AssetNotFound));
  return std::move(*bytes);
}

std::expected<RegisteredDocument, DocumentRegistryError> resolve_relative_link(
    const DocumentRegistry& registry, std::string_view token, std::string_view target_text) {
  auto entry = lookup_document(registry, token);
  if (!entry) return std::unexpected(entry.error());
  const std::string_view target = trim_whitespace(target_text);
  if (!is_plain_relative(target)) return std::unexpected(error(Kind::LinkDenied));
  const auto folder = parent_path(entry->path);
  if (!folder) return std::unexpected(error(Kind::LinkDenied));
  const std::string candidate = join_path(*folder, target);
  const FileKind* kind = file_kind_for_path(candidate);
  // The target must be of a kind enabled for the bridge; this is tested before the disk, so the
  // answer doesn't reveal whether the file exists.
  if (kind == nullptr || !kind->enabled || !kind->bridge) {
    return std::unexpected(error(Kind::LinkDenied));
  }
  struct stat st {};
  if (::lstat(candidate.c_str(), &st) != 0) {
    return std::unexpected(error(is_missing(errno) ? Kind::LinkNotFound : Kind::LinkDenied));
  }
  if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode)) return std::unexpected(error(Kind::LinkDenied));
  auto canonical = canonicalize(candidate);
  if (!canonical) {
    return std::unexpected(
        error(is_missing(canonical.error().value()) ? Kind::LinkNotFound : Kind::LinkDenied));
  }
  // A target that isn't a regular file is denied here, whereas read_document_asset reports one as
  // not found.
  if (!path_starts_with(*canonical, entry->assetRoot) || ::stat(canonical->c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode)) {
    return std::unexpected(error(Kind::LinkDenied));
  }
  // Passes on the current document's assetRoot, so following a chain of links doesn't change the
  // folder that limits them.
  return register_document(registry, *canonical, std::string_view(entry->assetRoot));
}

std::expected<std::optional<std::string>, DocumentRegistryError> find_wikilink_target(
    const std::string& folder, const std::string& key) {
  // Each search starts with a full budget, at depth 0.
  WalkBudget budget;
  return search_folder(folder, key, 0, budget);
}

std::expected<RegisteredDocument, DocumentRegistryError> resolve_wikilink(
    const DocumentRegistry& registry, std::string_view token, std::string_view target) {
  auto entry = lookup_document(registry, token);
  if (!entry) return std::unexpected(entry.error());
  const auto root = parent_path(entry->path);
  if (!root) return std::unexpected(error(Kind::FileMissing));

  const std::string key = wikilink_key(target);
  // An empty key names no note to look for, so the search is skipped and the note name below is
  // used.
  if (!key.empty()) {
    auto found = find_wikilink_target(*root, key);
    if (!found) return std::unexpected(found.error());
    if (*found) return register_document(registry, **found, std::nullopt);
  }

  const std::string note = join_path(*root, wikilink_note_name(target));
  struct stat st {};
  // Reached when the search found nothing. Something already at that path is registered as it is;
  // otherwise an empty note is created there.
  if (::stat(note.c_str(), &st) != 0) {
    // O_EXCL: never replace or truncate whatever appeared meanwhile.
    Fd created{::open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
    // If the path gets taken between the stat and this open, or is a dangling link, O_EXCL makes
    // the open fail and WriteFailed is returned.
    if (created.fd < 0)
      return std::unexpected(error(Kind::WriteFailed, io_error_text(errno_code())));
  }
  return register_document(registry, note, std::nullopt);
}

}  // namespace lirn::bridge
