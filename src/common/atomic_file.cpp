/*
 * Replaces a file by writing a uniquely named sibling and renaming it over the target, and clears
 * away siblings left by dead processes. A writer goes through begin, write, an optional sync and
 * commit; until the rename it owns the temporary path, and dropping it early unlinks that file.
 * Names carry the writer's pid, a process-wide count and, for hidden siblings, its start ticks.
 * The parser reads these back so that clean-up can compare them with the process now running under
 * that pid.
 */
#include "common/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <limits>
#include <system_error>
#include <utility>

#include "common/process_start.h"

namespace lirn {

namespace fs = std::filesystem;

namespace {

FileError os_error(std::string_view step, const fs::path& path, int err) {
  return FileError::from_errno(step, path.string(), err);
}

// Renders the rule with `pid_text` where the process id goes; kAppendTmp has
// no such place, so `tag` (when given) goes before its ".tmp".
std::string render_temp_name(std::string_view name, TempNameRule rule, const std::string& pid_text,
                             bool tagged) {
  switch (rule) {
    case TempNameRule::kAppendTmp:
      return tagged ? fmt::format("{}.{}.tmp", name, pid_text) : fmt::format("{}.tmp", name);
    case TempNameRule::kAppendPidTmp:
      return fmt::format("{}.{}.tmp", name, pid_text);
    case TempNameRule::kReplaceExtensionPidTmp:
      // Only the last extension goes: "bridge_link_ports.json" with the text "42-1" becomes
      // "bridge_link_ports.42-1.tmp".
      return fmt::format("{}.{}.tmp", fs::path(name).stem().string(), pid_text);
    case TempNameRule::kHiddenBridgePidTmp:
      return fmt::format(".{}.lirn-bridge-{}.tmp", name, pid_text);
  }
  // Reached only by a value outside the enum, since each case above returns.
  return fmt::format("{}.{}.tmp", name, pid_text);
}

// Shared by all targets and threads. Relaxed order is enough because the number only has to differ
// between calls; it publishes no other data.
std::atomic<std::uint64_t> g_temp_counter{0};

int close_retrying(int fd) {
  // Linux closes the descriptor even when close() reports EINTR: never retry.
  return ::close(fd) == 0 || errno == EINTR ? 0 : -1;
}

}  // namespace

std::string temp_sibling_name(std::string_view name, TempNameRule rule, pid_t pid) {
  return render_temp_name(name, rule, std::to_string(pid), false);
}

std::string unique_temp_sibling_name(std::string_view name, TempNameRule rule) {
  std::uint64_t n = g_temp_counter.fetch_add(1, std::memory_order_relaxed) + 1;
  // A pid can be reused after its process dies, so the hidden form adds the start ticks, which
  // tell the old holder of the pid from the new one.
  std::string tag = rule == TempNameRule::kHiddenBridgePidTmp
                        ? fmt::format("{}-{}-{}", ::getpid(), n, own_process_start_ticks())
                        : fmt::format("{}-{}", ::getpid(), n);
  return render_temp_name(name, rule, tag, true);
}

// Works inward from both ends: ".notes.md.lirn-bridge-4321-7-889900.tmp" gives document
// "notes.md", pid 4321 and start 889900, while the count 7 is checked but dropped. The document is
// a view into `file_name`, so it must not outlive that buffer.
std::optional<DocumentTempName> parse_document_temp_name(std::string_view file_name) {
  static constexpr std::string_view kMark = ".lirn-bridge-";
  static constexpr std::string_view kSuffix = ".tmp";
  if (!file_name.starts_with('.') || !file_name.ends_with(kSuffix)) return std::nullopt;
  // For the bare name ".tmp" the length wraps round to npos, which leaves "tmp"; that has no mark
  // and is refused below.
  std::string_view core = file_name.substr(1, file_name.size() - 1 - kSuffix.size());
  // Searching from the right keeps a document whose own name contains the mark intact, as the
  // writer's mark is the last one.
  std::size_t mark = core.rfind(kMark);
  if (mark == std::string_view::npos || mark == 0) return std::nullopt;
  DocumentTempName out;
  out.document = core.substr(0, mark);
  std::string_view tag = core.substr(mark + kMark.size());
  std::uint64_t parts[3] = {};
  std::size_t count = 0;
  while (true) {
    std::size_t dash = tag.find('-');
    std::string_view digits = tag.substr(0, dash);
    // The count test refuses a fourth part before it could be stored past the array. Twenty digits
    // is the longest a 64-bit value can be; from_chars still reports those that overflow.
    if (count == 3 || digits.empty() || digits.size() > 20) return std::nullopt;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parts[count]);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    ++count;
    if (dash == std::string_view::npos) break;
    tag.remove_prefix(dash + 1);
  }
  // Zero is no process id, and a larger value would change in the cast to pid_t.
  if (parts[0] == 0 || parts[0] > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max()))
    return std::nullopt;
  out.pid = static_cast<pid_t>(parts[0]);
  if (count == 3) out.start_ticks = parts[2];
  return out;
}

bool remove_abandoned_temp_file_at(int dir_fd, const char* name) {
  auto temp = parse_document_temp_name(name);
  if (!temp) return false;
  struct stat st {};
  // Not following links means a symlink with a matching name fails the regular file test and
  // stays.
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != ::geteuid()) {
    return false;
  }
  bool gone = false;
  // Having no start ticks for the pid is taken as no such process. Otherwise a start in the name
  // must match exactly, which settles the case without comparing clocks.
  if (auto start = process_start_ticks(temp->pid); !start) {
    gone = true;
  } else if (temp->start_ticks) {
    gone = *start != *temp->start_ticks;
  } else if (auto started = process_start_unix_ms(temp->pid)) {
    // No start in the name: a process that began after the file's last
    // write cannot be its writer. The slack covers the clocks' rounding.
    constexpr std::int64_t kSlackMs = 2000;
    const std::int64_t written =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    // With a last write at 1,000,000 ms, a process started at 1,001,500 may still be the writer
    // and the file stays; one started at 1,002,001 cannot be, and the file goes.
    gone = *started > written + kSlackMs;
  } else {
    gone = true;
  }
  return gone && ::unlinkat(dir_fd, name, 0) == 0;
}

std::size_t remove_abandoned_temp_files(const fs::path& dir,
                                        std::optional<std::string_view> document) {
  // A target given as a bare file name has an empty parent, which means the current directory.
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  // On success the listing owns the descriptor and closedir releases it; only the failure branch
  // closes it by hand.
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return 0;
  }
  std::size_t removed = 0;
  while (dirent* entry = ::readdir(listing)) {
    auto temp = parse_document_temp_name(entry->d_name);
    if (!temp || (document && temp->document != *document)) continue;
    // Removal goes through the listing's own descriptor, so it acts on the directory being read
    // even if its path is renamed meanwhile.
    if (remove_abandoned_temp_file_at(::dirfd(listing), entry->d_name)) ++removed;
  }
  ::closedir(listing);
  return removed;
}

// Recurses upward until an existing ancestor is found, then creates directories on the way back:
// with only /a present, /a/b/c makes /a/b first. An empty path means the current directory and
// succeeds.
std::expected<void, FileError> create_directory_tree(const fs::path& dir, mode_t mode) {
  if (dir.empty()) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(os_error("create directory", dir, ENOTDIR));
  }
  if (errno != ENOENT) return std::unexpected(os_error("create directory", dir, errno));
  fs::path parent = dir.parent_path();
  // The root is its own parent, so this comparison ends the recursion there.
  if (!parent.empty() && parent != dir) {
    if (auto made = create_directory_tree(parent, mode); !made) return made;
  }
  if (::mkdir(dir.c_str(), mode) != 0) {
    int err = errno;
    // Another writer may have made it in between.
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return std::unexpected(os_error("create directory", dir, err));
  }
  return {};
}

AtomicFileWriter::AtomicFileWriter(fs::path target, fs::path temp_path, int fd)
    : target_(std::move(target)), temp_path_(std::move(temp_path)), fd_(fd) {}

// The source is left with an empty path and descriptor -1, so its destructor neither closes nor
// unlinks what now belongs to the new writer.
AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : target_(std::move(other.target_)),
      temp_path_(std::exchange(other.temp_path_, {})),
      fd_(std::exchange(other.fd_, -1)),
      synced_(std::exchange(other.synced_, false)) {}

AtomicFileWriter& AtomicFileWriter::operator=(AtomicFileWriter&& other) noexcept {
  if (this != &other) {
    // Gives up this writer's own unfinished file first; overwriting the members would leak the
    // descriptor and leave the temporary behind.
    discard();
    target_ = std::move(other.target_);
    temp_path_ = std::exchange(other.temp_path_, {});
    fd_ = std::exchange(other.fd_, -1);
    synced_ = std::exchange(other.synced_, false);
  }
  return *this;
}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

// Clears each member once it is released, so calling this again, as the destructor does after a
// failure, has no effect.
void AtomicFileWriter::discard() noexcept {
  if (fd_ >= 0) {
    close_retrying(fd_);
    fd_ = -1;
  }
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
}

std::expected<AtomicFileWriter, FileError> AtomicFileWriter::begin(
    const fs::path& target, const AtomicWriteOptions& options) {
  fs::path name = target.filename();
  // A path ending in a slash has an empty file name and is refused here, before any directory is
  // created.
  if (name.empty() || name == "." || name == "..") {
    return std::unexpected(
        FileError::other(fmt::format("write {}: the path names no file", target.string())));
  }
  fs::path dir = target.parent_path();
  if (auto made = create_directory_tree(dir, options.secret ? 0700 : 0777); !made) {
    return std::unexpected(std::move(made.error()));
  }
  if (options.temp_name == TempNameRule::kHiddenBridgePidTmp) {
    (void)remove_abandoned_temp_files(dir, name.native());
  }

  // With an explicit mode the file starts private and gets its bits by
  // fchmod, which the umask does not touch.
  mode_t create_mode = options.mode ? 0600 : (options.secret ? 0600 : 0666);
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  // O_EXCL also refuses a name someone planted (a file or a link) in advance;
  // a leftover of a crashed process with a reused pid just moves us on.
  constexpr int kAttempts = 64;
  // Each attempt draws a new count and so a new name. Only EEXIST leads to another try; other
  // errors end the call at once.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    fs::path temp = dir / unique_temp_sibling_name(name.string(), options.temp_name);
    int fd = ::open(temp.c_str(), kFlags, create_mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(os_error("create", temp, errno));
    }
    // From here the writer owns the file, so a failed fchmod closes and unlinks it on return. The
    // error is built before that destructor runs and keeps fchmod's errno.
    AtomicFileWriter writer(target, temp, fd);
    // The mask drops file type bits, so a full st_mode such as 0100644 can be passed and sets
    // 0644.
    if (options.mode && ::fchmod(fd, *options.mode & 07777) != 0) {
      return std::unexpected(os_error("set mode of", temp, errno));
    }
    return writer;
  }
  return std::unexpected(os_error("create", dir / name, EEXIST));
}

std::expected<void, FileError> AtomicFileWriter::write(std::string_view bytes) {
  if (fd_ < 0)
    return std::unexpected(
        FileError::other(fmt::format("write {}: writer already finished", target_.string())));
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  // One call may take only part of the bytes, so the loop goes on from where it stopped. After an
  // error the file may hold a partial write, and the target is still untouched.
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error("write", temp_path_, errno));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, FileError> AtomicFileWriter::sync() {
  if (fd_ < 0)
    return std::unexpected(
        FileError::other(fmt::format("write {}: writer already finished", target_.string())));
  // An empty message stands for success in this method and in commit().
  FileError error;
  if (::fsync(fd_) != 0) {
    error = os_error("sync", temp_path_, errno);
  } else if (int fd = std::exchange(fd_, -1); close_retrying(fd) != 0) {
    error = os_error("close", temp_path_, errno);
  }
  if (!error.message.empty()) {
    discard();
    return std::unexpected(std::move(error));
  }
  synced_ = true;
  return {};
}

std::expected<void, FileError> AtomicFileWriter::commit() {
  if (!synced_) {
    if (auto synced = sync(); !synced) return synced;
  }
  // Cleared up front so that a second commit() goes through sync(), finds no descriptor and fails
  // as already finished.
  synced_ = false;
  FileError error;
  if (temp_path_.empty()) {
    error = FileError::other(fmt::format("write {}: writer already finished", target_.string()));
  } else if (::rename(temp_path_.c_str(), target_.c_str()) != 0) {
    int err = errno;
    error = {file_error_kind_of(err),
             fmt::format("rename {} to {}: {}", temp_path_.string(), target_.string(),
                         std::system_category().message(err))};
  }
  if (!error.message.empty()) {
    discard();
    return std::unexpected(std::move(error));
  }
  // Clearing the path also stops the destructor from unlinking that name later.
  temp_path_.clear();  // it is the target now

  // Make the rename itself durable.
  fs::path dir = target_.parent_path();
  if (dir.empty()) dir = ".";
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // An error from here on is reported after the target already has its new contents.
  if (dir_fd < 0) return std::unexpected(os_error("sync directory", dir, errno));
  int rc = ::fsync(dir_fd);
  // Saved first because the close below may overwrite errno.
  int err = errno;
  close_retrying(dir_fd);
  // Some file systems cannot sync a directory; the rename stands either way.
  if (rc != 0 && err != EINVAL) return std::unexpected(os_error("sync directory", dir, err));
  return {};
}

std::expected<void, FileError> write_file_atomically(const fs::path& target, std::string_view bytes,
                                                     const AtomicWriteOptions& options) {
  auto writer = AtomicFileWriter::begin(target, options);
  if (!writer) return std::unexpected(std::move(writer.error()));
  // An early return destroys the writer, which removes the temporary file.
  if (auto written = writer->write(bytes); !written) return written;
  return writer->commit();
}

void tighten_private_directory(const std::filesystem::path& dir) {
  struct stat st {};
  // lstat looks at a link itself, so a symlink to a directory fails the directory test.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
  if ((st.st_mode & 077) != 0) (void)::chmod(dir.c_str(), st.st_mode & 0700);
}

}  // namespace lirn
