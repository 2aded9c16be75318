/*
 * Maps tokens to registered files in a mutex-guarded table that is mirrored to a store file
 * another program may also write. Opening loads that file or starts a new one, registering
 * validates a path, enters it and persists the table, and a lookup reads the store only when
 * memory lacks the token. A stamp records which version of the store memory already contains.
 * Locks are taken in the order persist mutex, folder lock, table mutex; the last is not recursive,
 * so helpers that lock it must be called without it held.
 */
#include "bridge/records/document_registry.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "bridge/records/folder_lock.h"
#include "common/atomic_file.h"
#include "common/crypto/document_token.h"
#include "common/crypto/random.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/time.h"
#include "common/utf8.h"

namespace lirn::bridge {

namespace {

// What tells one version of the store file from another: a write renames a
// new file over it (new identity), anything else changes its size or mtime.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// None when stat fails, for instance because the file does not exist yet. Both parts of the mtime
// go into one count: 5 s and 7 ns give 5000000007.
std::optional<FileStamp> stamp_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{
      st.st_dev, st.st_ino, st.st_size,
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

}  // namespace

// `mutex` guards the other two fields. A std::mutex cannot be moved, so the table sits behind a
// shared pointer and the registry can still be returned by value.
struct DocumentRegistry::Table {
  std::mutex mutex;
  std::map<std::string, RegistryEntry> entries;
  // The store file as last read or written: every entry in it is in `entries`.
  std::optional<FileStamp> store_seen;
};

namespace {

// One persist at a time in this process, from collecting entries to the rename.
std::mutex g_persist_mutex;

DocumentRegistryError error(DocumentRegistryError::Kind kind, std::string io = {}) {
  return DocumentRegistryError{kind, std::move(io), std::nullopt};
}

std::string new_token_secret() {
  auto secret = crypto::random_secret_text();
  if (!secret) {
    std::fprintf(stderr, "[lirn] secure RNG for the document-token secret: %s\n",
                 secret.error().c_str());
    std::abort();
  }
  return std::move(*secret);
}

// With `keep_existing` an entry already in the map wins, because memory may hold a newer asset
// root or use time than the store. Without it the stored entry replaces what is there.
void insert_stored_entries(std::map<std::string, RegistryEntry>& map,
                           const std::vector<StoredEntry>& stored, bool keep_existing) {
  for (const StoredEntry& entry : stored) {
    if (keep_existing && map.contains(entry.token)) continue;
    RegistryEntry value;
    value.path = entry.path;
    value.assetRoot = entry.assetRoot;
    // The kind is worked out afresh from the path; the stored one serves only when the path yields
    // none.
    value.kind = bridge_document_kind_for_path(entry.path).value_or(entry.kind);
    value.displayName = entry.displayName;
    value.displayPath = entry.displayPath;
    value.lastUsedUnixMs = entry.lastUsedUnixMs;
    map.insert_or_assign(entry.token, std::move(value));
  }
}

enum class NodeKind { file, directory, symlink, other };

// With `follow` false a link reports as symlink. With it true the link's target is judged, so
// symlink cannot come back and a dangling link is an error.
std::expected<NodeKind, std::error_code> query(const std::string& path, bool follow) {
  struct stat st {};
  const int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  if (S_ISLNK(st.st_mode)) return NodeKind::symlink;
  if (S_ISDIR(st.st_mode)) return NodeKind::directory;
  if (S_ISREG(st.st_mode)) return NodeKind::file;
  return NodeKind::other;
}

std::string nul_text() { return "path contains a NUL byte"; }

// The store's entries when the file changed since it was last seen (none when
// it did not), so an unknown token costs a stat, not a parse of the store.
// The caller merges `entries` and records `stamp` under one hold of the table
// lock; a change between the stat and the read only costs one more read later.
struct ChangedEntries {
  std::vector<StoredEntry> entries;
  std::optional<FileStamp> stamp;  // none: nothing was read
};

ChangedEntries changed_stored_entries(const DocumentRegistry& registry) {
  if (!registry.store_path()) return {};
  auto stamp = stamp_of(*registry.store_path());
  if (!stamp) return {};
  auto& table = *registry.table();
  {
    std::lock_guard guard(table.mutex);
    if (table.store_seen == stamp) return {};
  }
  return ChangedEntries{load_stored_entries(registry), stamp};
}

void note_store_seen(const DocumentRegistry& registry, std::optional<FileStamp> stamp) {
  std::lock_guard guard(registry.table()->mutex);
  registry.table()->store_seen = stamp;
}

bool is_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Removes "<store>.<pid>-<n>.tmp" files whose writer process is gone (left by
// a kill during a write); a live writer's file is left alone.
void remove_stale_temp_files(const std::filesystem::path& store_path) {
  const std::string prefix = store_path.filename().string() + ".";
  std::error_code ec;
  std::filesystem::directory_iterator it(store_path.parent_path(), ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
    std::string_view tag(name);
    // For "<store>.4321-7.tmp" this leaves "4321-7"; the 4 is the length of ".tmp". A bare
    // "<store>.tmp" passes both tests above by sharing a dot: the length wraps round to the
    // maximum, the tag becomes "tmp" and the missing dash skips it.
    tag = tag.substr(prefix.size(), tag.size() - prefix.size() - 4);
    const auto dash = tag.find('-');
    // At most nine digits before the dash keep the number within the range of pid_t.
    if (dash == std::string_view::npos || !is_digits(tag.substr(0, dash)) ||
        !is_digits(tag.substr(dash + 1)) || dash > 9) {
      continue;
    }
    const pid_t pid = static_cast<pid_t>(std::stol(std::string(tag.substr(0, dash))));
    if (pid <= 0 || pid == ::getpid()) continue;
    // Signal 0 only probes. ESRCH alone proves the writer gone; EPERM, for one, means it runs
    // under another user, so its file stays.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code removed;
    if (std::filesystem::remove(it->path(), removed)) {
      log_line(
          fmt::format("bridge registry removed a stale temporary file: {}", it->path().string()));
    }
  }
}

}  // namespace

DocumentRegistry::DocumentRegistry(std::string token_secret,
                                   std::optional<std::filesystem::path> store_path)
    : token_secret_(std::move(token_secret)),
      store_path_(std::move(store_path)),
      table_(std::make_shared<Table>()) {}

// A readable store with a secret is reused; a missing, corrupt or secretless one is replaced under
// a new secret; any other read error gives a registry that lives in memory only.
DocumentRegistry open_document_registry(const std::filesystem::path& store_path) {
  // The data folder holds the registry's secret and the bridge's other secrets.
  tighten_private_directory(store_path.parent_path());
  remove_stale_temp_files(store_path);
  const auto stamp = stamp_of(store_path);
  auto read = read_registry_store_file(store_path);
  if (read && !read->tokenSecret.empty()) {
    DocumentRegistry registry(read->tokenSecret, store_path);
    insert_stored_entries(registry.table()->entries, read->entries, false);
    note_store_seen(registry, stamp);
    return registry;
  }
  if (!read) {
    using Kind = StoreReadError::Kind;
    const Kind kind = read.error().kind;
    if (kind == Kind::InvalidData || kind == Kind::UnexpectedEof) {
      log_line(
          fmt::format("bridge registry store is corrupt, recreating: {}", read.error().message));
      // Keep the bad file for inspection instead of silently losing every token.
      std::error_code ignored;
      std::filesystem::path aside = store_path;
      aside += ".corrupt";
      std::filesystem::rename(store_path, aside, ignored);
    } else if (kind != Kind::NotFound) {
      log_line(fmt::format(
          "bridge registry store unreadable, running without persistence this session: {}",
          read.error().message));
      // Without a store path, persisting and store reads return at once, so the unreadable file is
      // not overwritten.
      return DocumentRegistry(new_token_secret(), std::nullopt);
    }
  }
  DocumentRegistry registry(new_token_secret(), store_path);
  // Stores the new secret right away: a later start has to find the same one for tokens issued now
  // to count.
  persist_document_registry(registry);
  return registry;
}

std::vector<StoredEntry> load_stored_entries(const DocumentRegistry& registry) {
  if (!registry.store_path()) return {};
  auto read = read_registry_store_file(*registry.store_path());
  // Tokens belong to the secret they were derived from, so a store with another secret counts as
  // empty, as does one that fails to read.
  if (!read || read->tokenSecret != registry.token_secret()) return {};
  return std::move(read->entries);
}

// Merges and rewrites the whole store. A failure is only logged: the entries still work from
// memory in this process, and the next persist tries again.
void persist_document_registry(const DocumentRegistry& registry) {
  if (!registry.store_path()) return;
  const std::filesystem::path& path = *registry.store_path();
  std::lock_guard persist_guard(g_persist_mutex);
  // Serialises the read-merge-write with the other program, so neither
  // drops the other's registration.
  FolderLock folder_lock(path.parent_path());

  // Has to come before the table lock below, which this call takes itself. It yields no entries
  // when memory already holds the present version.
  const std::vector<StoredEntry> stored = changed_stored_entries(registry).entries;
  RegistryStoreFile file;
  file.version = 1;
  file.tokenSecret = registry.token_secret();
  std::size_t skipped = 0;
  {
    auto& table = *registry.table();
    std::lock_guard guard(table.mutex);
    insert_stored_entries(table.entries, stored, true);
    file.entries.reserve(table.entries.size());
    for (const auto& [token, entry] : table.entries) {
      // A path the store cannot hold as text would fail every later persist.
      if (!is_valid_utf8(entry.path) || !is_valid_utf8(entry.assetRoot)) {
        // The entry stays in the table, so its token works until the process ends.
        ++skipped;
        continue;
      }
      file.entries.push_back(StoredEntry{token, entry.path, entry.assetRoot, entry.kind,
                                         entry.displayName, entry.displayPath,
                                         entry.lastUsedUnixMs});
    }
  }
  if (skipped > 0) {
    log_line(fmt::format("bridge registry kept {} entries with non-UTF-8 paths in memory only",
                         skipped));
  }
  if (auto written = write_registry_store_file(file, path); !written) {
    log_line(fmt::format("bridge registry persist failed: {}", written.error()));
    // Whatever is on disk now was never read: read it on the next miss.
    note_store_seen(registry, std::nullopt);
    return;
  }
  // Under the folder lock nobody else wrote since: the file is our table.
  // Entries stored with another secret are not ours, so they never count.
  note_store_seen(registry, stamp_of(path));
}

// Checks run from cheap to costly: text tests, then lstat, then canonicalization and a second look
// at where it led. Nothing enters the table until both file and asset root pass.
std::expected<RegisteredDocument, DocumentRegistryError> register_document(
    const DocumentRegistry& registry, std::string_view path_text,
    std::optional<std::string_view> asset_root) {
  using Kind = DocumentRegistryError::Kind;
  if (!is_absolute_path(path_text)) return std::unexpected(error(Kind::NotAbsolute));
  if (!bridge_document_kind_for_path(path_text))
    return std::unexpected(error(Kind::UnsupportedKind));
  const std::string path(path_text);
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(error(Kind::CanonicalizeFailed, nul_text()));
  }

  // lstat judges just the last component, so a link in place of the file is refused while linked
  // parent folders are left for canonicalize.
  auto node = query(path, false);
  if (!node) return std::unexpected(error(Kind::CanonicalizeFailed, io_error_text(node.error())));
  if (*node == NodeKind::symlink) return std::unexpected(error(Kind::Symlink));
  if (*node == NodeKind::directory) return std::unexpected(error(Kind::Directory));

  auto canonical = canonicalize(path);
  if (!canonical) {
    return std::unexpected(error(Kind::CanonicalizeFailed, io_error_text(canonical.error())));
  }
  // Only here are sockets, devices and the like refused; the test above let them through.
  auto target = query(*canonical, true);
  if (!target || *target != NodeKind::file) return std::unexpected(error(Kind::NotAFile));
  const auto kind = bridge_document_kind_for_path(*canonical);
  if (!kind) return std::unexpected(error(Kind::UnsupportedKind));

  std::string root;
  if (asset_root) {
    root = std::string(*asset_root);
  } else if (auto parent = parent_path(*canonical)) {
    // Without an explicit root, the resolved file's own folder is used: /a/b/note.md gives /a/b.
    root = std::move(*parent);
  } else {
    return std::unexpected(error(Kind::FileMissing));
  }
  if (root.find('\0') != std::string::npos) {
    return std::unexpected(error(Kind::CanonicalizeFailed, nul_text()));
  }
  auto root_node = query(root, false);
  if (!root_node) {
    return std::unexpected(error(Kind::CanonicalizeFailed, io_error_text(root_node.error())));
  }
  if (*root_node == NodeKind::symlink) return std::unexpected(error(Kind::Symlink));
  if (*root_node != NodeKind::directory) return std::unexpected(error(Kind::Directory));
  auto canonical_root = canonicalize(root);
  if (!canonical_root) {
    return std::unexpected(error(Kind::CanonicalizeFailed, io_error_text(canonical_root.error())));
  }
  auto root_target = query(*canonical_root, true);
  if (!root_target || *root_target != NodeKind::directory) {
    return std::unexpected(error(Kind::Directory));
  }

  RegisteredDocument document;
  // Derived from just the secret and the canonical path, so registering a file again under another
  // spelling replaces its earlier entry, asset root included.
  document.token = crypto::derive_document_token(registry.token_secret(), *canonical);
  document.kind = *kind;
  document.createdAtUnixMs = u128{now_unix_ms()};
  document.displayName = display_name_for(*canonical);
  document.displayPath = display_path_for(*canonical, home_dir());

  {
    auto& table = *registry.table();
    std::lock_guard guard(table.mutex);
    table.entries.insert_or_assign(
        document.token,
        RegistryEntry{*canonical, *canonical_root, document.kind, document.displayName,
                      document.displayPath, document.createdAtUnixMs});
  }
  // Runs after the block above has released the table mutex, which persisting locks again. The
  // document is returned whether or not the store could be written.
  persist_document_registry(registry);
  return document;
}

// Looks in memory only: a token another process registered since the last merge gives none here,
// where lookup_document would read the store. The result is a copy, so the caller needs no lock;
// the new use time reaches disk with the next persist.
std::optional<RegistryEntry> find_loaded_document(const DocumentRegistry& registry,
                                                  std::string_view token) {
  auto& table = *registry.table();
  std::lock_guard guard(table.mutex);
  auto found = table.entries.find(std::string(token));
  if (found == table.entries.end()) return std::nullopt;
  found->second.lastUsedUnixMs = u128{now_unix_ms()};
  return found->second;
}

// Checks, reads and merges in separate steps, so the table is not locked while the file is read.
// The search is then repeated, as this merge or another thread may have added the token.
std::expected<RegistryEntry, DocumentRegistryError> lookup_document(
    const DocumentRegistry& registry, std::string_view token_text) {
  const std::string token(token_text);
  auto& table = *registry.table();
  bool known = false;
  {
    std::lock_guard guard(table.mutex);
    known = table.entries.contains(token);
  }
  ChangedEntries stored;
  if (!known) stored = changed_stored_entries(registry);

  std::lock_guard guard(table.mutex);
  insert_stored_entries(table.entries, stored.entries, true);
  // Recorded even when the token stays unknown, so repeated unknown tokens cost no second parse of
  // the same version.
  if (stored.stamp) table.store_seen = stored.stamp;
  auto found = table.entries.find(token);
  if (found == table.entries.end()) {
    return std::unexpected(error(DocumentRegistryError::Kind::UnknownToken));
  }
  found->second.lastUsedUnixMs = u128{now_unix_ms()};
  return found->second;
}

}  // namespace lirn::bridge
