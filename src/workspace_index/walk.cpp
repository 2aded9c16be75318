/*
 * Walks a directory tree recursively and appends an entry for each file whose name passes the
 * document test. Directories are opened relative to their parent's descriptor, while the path
 * texts are built separately for the results. Hidden entries, node_modules, symbolic links and
 * tool directories are passed over. The entry limit is checked against the shared output vector,
 * so entries already in it count.
 */
#include "workspace_index/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "common/atomic_file.h"
#include "common/file_kinds.h"
#include "common/time.h"
#include "workspace_index/unicode.h"

namespace lirn::workspace_index {
namespace {

constexpr std::string_view kCacheDirSignature = "Signature: 8a477f597d28d172789f06886806bc55";

// Flag 0 follows symbolic links, so a link to a regular file counts as well.
bool is_regular_file_at(int dirfd, const char* name) {
  struct stat st {};
  return ::fstatat(dirfd, name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

bool tool_directory_at(int dirfd) {
  if (is_regular_file_at(dirfd, "pyvenv.cfg")) return true;
  int fd = ::openat(dirfd, "CACHEDIR.TAG", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[kCacheDirSignature.size()];
  std::size_t got = 0;
  // A read may return fewer bytes than asked for, hence the loop. End of file or an error leaves
  // `got` short and the comparison below fails.
  while (got < sizeof buffer) {
    ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return got == sizeof buffer && std::string_view(buffer, got) == kCacheDirSignature;
}

struct Walker {
  const WalkOptions& options;
  std::vector<WalkedDocument>& out;

  bool full() const { return out.size() >= options.limits.max_entries; }

  // Takes ownership of `dirfd`: closedir releases it, or the explicit close when fdopendir fails.
  void walk(int dirfd, std::string_view path_text, std::string_view rel, int depth) {
    DIR* dir = ::fdopendir(dirfd);
    if (!dir) {
      ::close(dirfd);
      return;
    }
    while (dirent* entry = ::readdir(dir)) {
      if (full()) break;
      // Stopping ends only this level; each caller up the recursion polls again, so the callback
      // should keep returning true once it has.
      if (options.should_stop && options.should_stop()) break;
      const char* raw = entry->d_name;
      // This also skips "." and "..", which would otherwise send the walk back into itself or its
      // parent.
      if (raw[0] == '.') {
        // A writer killed mid-save left its partial temporary here.
        (void)remove_abandoned_temp_file_at(::dirfd(dir), raw);
        continue;
      }
      if (std::strcmp(raw, "node_modules") == 0) continue;
      unsigned char type = entry->d_type;
      struct stat st {};
      bool have_stat = false;
      // Some file systems don't report a type in the listing, so it is looked up without following
      // links.
      if (type == DT_UNKNOWN) {
        if (::fstatat(::dirfd(dir), raw, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        have_stat = true;
        type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      if (type == DT_LNK) continue;
      // The cleaned name is for texts only. System calls keep using `raw`, since a replaced byte
      // would no longer match the file on disk.
      std::string name = utf8_lossy(raw);
      std::string child_path = std::string(path_text) + "/" + name;
      std::string child_rel = rel.empty() ? name : std::string(rel) + "/" + name;
      if (type == DT_DIR) {
        if (depth + 1 > options.limits.max_depth) continue;
        // If the entry was swapped for a link or a file since it was listed, these flags make the
        // open fail and it is skipped.
        int fd = ::openat(::dirfd(dir), raw, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (tool_directory_at(fd)) {
          ::close(fd);
          continue;
        }
        // The nested walk now owns `fd`, so it isn't closed here.
        walk(fd, child_path, child_rel, depth + 1);
        continue;
      }
      const bool is_doc = options.is_document ? options.is_document(name) : is_document_name(name);
      if (!is_doc) continue;
      WalkedDocument doc;
      // A failed stat doesn't drop the document: it is added with no mtime and size 0.
      if (have_stat || ::fstatat(::dirfd(dir), raw, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode)) continue;
        doc.mtime = unix_ms_from_timespec(st.st_mtim);
        doc.size = static_cast<std::uint64_t>(st.st_size);
      }
      doc.path = std::move(child_path);
      doc.relative_path = std::move(child_rel);
      doc.name = std::move(name);
      out.push_back(std::move(doc));
    }
    ::closedir(dir);
  }
};

}  // namespace

bool is_tool_directory(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool tool = tool_directory_at(fd);
  ::close(fd);
  return tool;
}

bool is_document_name(std::string_view name) {
  const auto* kind = file_kind_for_path(name);
  return kind && kind->enabled;
}

void walk_index_documents(const std::filesystem::path& dir, std::string_view path_text,
                          std::string_view relative_path, int depth,
                          std::vector<WalkedDocument>& out, const WalkOptions& options) {
  // The starting directory is not tested for being a tool directory, and unlike nested ones it may
  // be reached through a symbolic link.
  if (depth > options.limits.max_depth || out.size() >= options.limits.max_entries) return;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  Walker walker{options, out};
  walker.walk(fd, path_text, relative_path, depth);
}

}  // namespace lirn::workspace_index
