/*
 * Moves an item into the Trash on its own file system and records its origin beside it. The path
 * is checked and its parent resolved, then the item's device decides between the home Trash and
 * one at the top of the mount. A loop then tries names: it creates the info file exclusively,
 * writes it, and renames the item into files/, removing the info file again if a step fails. The
 * folder helpers report failure through errno, so callers must read it before making another
 * system call.
 */
#include "files/trash.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "common/percent_encode.h"
#include "files/os_error.h"
#include "platform/directories.h"

namespace lirn::files {
namespace {

constexpr std::string_view kPrefix = "Failed to move to trash: ";
constexpr std::string_view kInfoSuffix = ".trashinfo";
constexpr std::size_t kNameMax = 255;

std::unexpected<std::string> fail(std::string_view reason) {
  return std::unexpected(std::string(kPrefix) + std::string(reason));
}
std::unexpected<std::string> fail_errno(int error) { return fail(os_error_text(error)); }

// Resolves links and dots through realpath, which fails with errno set when the path does not
// exist. The buffer comes from malloc, hence the free deleter.
std::optional<std::string> canonical(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::string parent_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// The root is special-cased so that joining does not produce a double slash, which would break the
// later prefix comparisons.
std::string join(const std::string& dir, std::string_view name) {
  return dir == "/" ? "/" + std::string(name) : dir + "/" + std::string(name);
}

// mkdir that accepts an existing folder; a link to one only when
// `follow_links` (the user's own home Trash may be a link, a shared volume's
// Trash may not).
bool ensure_private_dir(const std::string& path, bool follow_links = false) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat st {};
  int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc == 0 && S_ISDIR(st.st_mode)) return true;
  // Something other than an acceptable folder holds the name, so the EEXIST from mkdir is replaced
  // by an error that says so.
  errno = ENOTDIR;
  return false;
}

// Creates missing ancestors by recursion: ENOENT means the parent is absent, so the parent is made
// first and the folder tried again. Other errors stop at once with errno kept for the caller.
bool ensure_dirs(const std::string& path) {
  if (ensure_private_dir(path, true)) return true;
  if (errno != ENOENT) return false;
  std::string parent = parent_of(path);
  // The root is its own parent, which ends the recursion.
  if (parent == path || !ensure_dirs(parent)) return false;
  return ensure_private_dir(path, true);
}

bool ensure_trash_layout(const std::string& trash) {
  return ensure_private_dir(trash) && ensure_private_dir(trash + "/files") &&
         ensure_private_dir(trash + "/info");
}

// The device of `path`, or of its nearest existing ancestor.
std::optional<dev_t> device_of_nearest(std::string path) {
  // The Trash folder may not exist yet; the nearest ancestor that can be stat'ed tells which file
  // system it would be created on.
  for (;;) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return st.st_dev;
    if (path == "/") return std::nullopt;
    path = parent_of(path);
  }
}

// The highest folder above `dir` (canonical) that is still on `device`.
std::string mount_top(std::string dir, dev_t device) {
  while (dir != "/") {
    std::string parent = parent_of(dir);
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0 || st.st_dev != device) break;
    dir = parent;
  }
  return dir;
}

// $topdir/.Trash/$uid when an administrator set up a sticky, non-link
// .Trash; else $topdir/.Trash-$uid, which must be ours and not a link.
std::optional<std::string> topdir_trash(const std::string& top) {
  const uid_t uid = ::getuid();
  std::string shared = join(top, ".Trash");
  struct stat st {};
  // The sticky bit keeps users from renaming or deleting each other's entries in the shared
  // folder. If a check in this branch fails, the per-user folder below is tried instead.
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) {
    std::string own = fmt::format("{}/{}", shared, uid);
    if (ensure_private_dir(own)) {
      struct stat own_st {};
      // The folder may have existed before, so its owner is checked before anything is put in it;
      // lstat looks at the entry itself and not at a link's target.
      if (::lstat(own.c_str(), &own_st) == 0 && own_st.st_uid == uid && ensure_trash_layout(own))
        return own;
    }
  }
  std::string own = join(top, fmt::format(".Trash-{}", uid));
  if (!ensure_private_dir(own)) return std::nullopt;
  if (::lstat(own.c_str(), &st) != 0 || st.st_uid != uid || !ensure_trash_layout(own))
    return std::nullopt;
  return own;
}

// The longest prefix of `text` of at most `max` bytes that ends on a UTF-8
// character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  // text[cut] is the first byte dropped. If it is a continuation byte (10xxxxxx), the cut would
  // split a character, so it moves back. For "aé", three bytes, with max 2, it moves from 2 to 1
  // and leaves "a".
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

// "notes.md", then "notes.2.md", "notes.3.md", ...; short enough that the
// info file's name fits NAME_MAX.
std::string candidate_name(std::string_view name, unsigned n) {
  std::string_view stem = name, ext;
  auto dot = name.rfind('.');
  // A leading dot does not start an extension, so the second name for ".bashrc" is ".bashrc.2".
  if (dot != std::string_view::npos && dot > 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  std::string counter = n < 2 ? std::string() : fmt::format(".{}", n);
  // The budget is 255 - 10 = 245 bytes. For "notes.md" with n = 2, the extension takes 3 and the
  // counter 2, leaving 240 for the stem. The stem is what gets cut, so the counter survives and
  // candidates stay distinct.
  const std::size_t budget = kNameMax - kInfoSuffix.size();
  // An extension that would leave no byte for the stem is dropped, which also keeps the
  // subtraction below from wrapping around.
  if (ext.size() + counter.size() >= budget) ext = {};
  std::size_t stem_room = budget - ext.size() - counter.size();
  return std::string(utf8_prefix(stem, stem_room)) + counter + std::string(ext);
}

std::string deletion_date() {
  time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  char text[32];
  std::size_t n = ::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return std::string(text, n);
}

// A write may take just part of the bytes, so the rest is sent again; an interrupted call is
// repeated. On false, errno holds the cause.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// rename that never replaces; falls back to a checked rename where the file
// system lacks RENAME_NOREPLACE.
int rename_no_replace(const std::string& from, const std::string& to) {
  // Returns the error number itself, or 0, so the caller can still use it after the unlink that
  // follows. EINVAL and ENOSYS mean the flag or the call is unsupported; other errors, EEXIST
  // among them, are final.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

std::string trash_info_path_text(std::string_view path) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    auto slash = path.find('/', start);
    // Segments are encoded one at a time so that the slashes stay literal: "/a b/c" becomes
    // "/a%20b/c".
    out += percent_encode_path_segment(
        path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

std::expected<TrashedItem, std::string> move_path_to_trash(std::string_view path,
                                                           const platform::Environment& env) {
  std::string text(path);
  if (has_nul(text)) return fail_errno(EINVAL);
  if (text.empty() || text.front() != '/') return fail("the path is not absolute: " + text);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  auto slash = text.rfind('/');
  std::string name = text.substr(slash + 1);
  // The path "/" leaves an empty name. The dot names refer to a folder through itself or its
  // child, not by an entry that could be renamed.
  if (name.empty() || name == "." || name == "..")
    return fail("this item cannot be moved to the trash: " + text);

  // The parent is resolved, the item itself is not: a link goes to the Trash
  // as a link.
  auto parent = canonical(parent_of(text));
  if (!parent) return fail_errno(errno);
  std::string item = join(*parent, name);
  struct stat item_st {};
  if (::lstat(item.c_str(), &item_st) != 0) return fail_errno(errno);

  auto data_home = platform::data_home(env);
  if (!data_home) return fail(data_home.error());
  std::string home_trash = (*data_home / "Trash").string();

  std::string trash;
  std::string info_path;  // the Path= value
  auto home_device = device_of_nearest(home_trash);
  // A rename cannot cross file systems, so the home Trash serves just the items on its own device.
  if (home_device && *home_device == item_st.st_dev) {
    if (!ensure_dirs(home_trash)) return fail_errno(errno);
    // Resolving comes before the layout check, which refuses links and would otherwise reject a
    // home Trash that is one. It also makes the containment test below compare resolved paths.
    trash = canonical(home_trash).value_or(home_trash);
    if (!ensure_trash_layout(trash)) return fail_errno(errno);
    info_path = item;
  } else {
    std::string top = mount_top(*parent, item_st.st_dev);
    auto found = topdir_trash(top);
    if (!found) return fail("Unable to find or create trash directory for " + text);
    trash = *found;
    // On other volumes the recorded path is relative to the top folder, so it still holds if the
    // volume is mounted elsewhere: with top "/media/usb", "/media/usb/docs/a.md" is recorded as
    // "docs/a.md".
    info_path = top == "/" ? item.substr(1) : item.substr(top.size() + 1);
  }
  // The added slash keeps a sibling such as "Trash-old" from counting as inside "Trash".
  if (item == trash || item.starts_with(trash + "/"))
    return fail("the item is already in the trash: " + text);

  const std::string info_text = "[Trash Info]\nPath=" + trash_info_path_text(info_path) +
                                "\nDeletionDate=" + deletion_date() + "\n";
  for (unsigned n = 1; n < 100000; ++n) {
    std::string candidate = candidate_name(name, n);
    std::string info_file = trash + "/info/" + candidate + std::string(kInfoSuffix);
    // The exclusive create claims the name against other trashing programs.
    int fd = ::open(info_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail_errno(errno);
    }
    bool written = write_all(fd, info_text);
    // Saved at once because close may overwrite errno. The value matters just when the write
    // failed; a failing close after a good write supplies its own.
    int write_error = errno;
    if (::close(fd) != 0 && written) {
      written = false;
      write_error = errno;
    }
    if (!written) {
      ::unlink(info_file.c_str());
      return fail_errno(write_error);
    }
    int moved = rename_no_replace(item, trash + "/files/" + candidate);
    if (moved == 0) return TrashedItem{trash, candidate};
    ::unlink(info_file.c_str());
    // EEXIST here means files/ holds the name without an info file; its claim was removed above,
    // so the next number is tried.
    if (moved != EEXIST) return fail_errno(moved);
  }
  return fail("no free name in the trash for " + text);
}

}  // namespace lirn::files
