#include "framework/fs_plugin.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "common/atomic_file.h"
#include "common/crypto/sha256.h"
#include "common/exception_text.h"
#include "common/file_error.h"
#include "common/json/value.h"
#include "common/json/writer.h"
#include "common/read_file.h"
#include "common/utf8.h"
#include "common/versioned_replace.h"

namespace lirn::framework {
namespace {

namespace fs = std::filesystem;
using json::Value;

std::string invalid_args(const Invocation& call, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, call.command, reason);
}

const Value* arg(const Invocation& call, std::string_view key) {
  return call.args ? call.args->find(key) : nullptr;
}

std::optional<std::string> path_arg(const Invocation& call, const Reply& reply,
                                    std::string_view key) {
  const Value* v = arg(call, key);
  if (!v) {
    reply.reject(invalid_args(
        call, key, fmt::format("command {} missing required key {}", call.command, key)));
    return std::nullopt;
  }
  if (!v->if_string()) {
    reply.reject(
        invalid_args(call, key, fmt::format("invalid type: {}, expected a string", v->describe())));
    return std::nullopt;
  }
  const std::string& p = *v->if_string();
  if (p.empty() || p.front() != '/') {
    reply.reject(fmt::format("path must be absolute: {}", p));
    return std::nullopt;
  }
  if (p.find('\0') != std::string::npos) {
    reply.reject("path contains a NUL character");
    return std::nullopt;
  }
  return p;
}

// A flag sent at the top level or inside "options".
bool option(const Invocation& call, std::string_view name) {
  const Value* v = arg(call, name);
  if (!v) {
    const Value* o = arg(call, "options");
    v = o ? o->find(name) : nullptr;
  }
  return v && v->if_bool() && *v->if_bool();
}

FileError os_error(std::string_view what, const std::string& path, int err) {
  return {file_error_kind_of(err),
          fmt::format("failed to {} {}: {}", what, path, std::strerror(err))};
}

// What the page's promise rejects with: the kind to branch on, the text to show.
void write_error_fields(json::Writer& w, std::string_view kind, std::string_view message) {
  w.key("kind");
  w.string(kind);
  w.key("message");
  w.string(message);
}

void reject_file_error(const Reply& reply, const FileError& e) {
  reply.reject_with_kind(file_error_kind_name(e.kind), e.message);
}

std::string json_string(std::string_view s) {
  auto w = json::Writer::compact();
  w.string(s);
  return std::string(w.bytes());
}

// The length of the longest prefix of `bytes` that ends on a character
// boundary: a sequence cut at the end is left out.
std::size_t utf8_whole_prefix(std::string_view bytes) {
  std::size_t k = bytes.size();
  std::size_t back = 0;
  while (k > 0 && back < 4 && (static_cast<unsigned char>(bytes[k - 1]) & 0xC0) == 0x80) {
    --k;
    ++back;
  }
  if (k == 0) return bytes.size();
  const auto lead = static_cast<unsigned char>(bytes[k - 1]);
  const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return back + 1 < need ? k - 1 : bytes.size();
}

// The file's bytes, or its first `limit` of them, failures worded as this
// plugin words them.
std::expected<std::string, FileError> read_all(const std::string& path,
                                               std::size_t limit = SIZE_MAX) {
  auto bytes = read_file(path, limit);
  if (!bytes) return std::unexpected(os_error(bytes.error().step, path, bytes.error().code));
  return bytes;
}

std::expected<void, FileError> write_fd(int fd, const std::string& path, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_error("write", path, errno));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Creates the file only when nothing has that name yet, so a caller working
// from a stale listing never replaces a file it did not know of.
std::expected<void, FileError> create_new(const std::string& path, std::string_view bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(os_error("create", path, errno));
  auto written = write_fd(fd, path, bytes);
  if (close(fd) != 0 && written) written = std::unexpected(os_error("write", path, errno));
  if (!written) ::unlink(path.c_str());  // ours alone: no half-written file stays
  return written;
}

// Refuses when `to` exists, unless it is `from` itself under a name that
// differs in case only on a file system that folds case.
std::expected<void, FileError> rename_no_replace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  if (err == EEXIST) {
    struct stat a {
    }, b{};
    if (lstat(from.c_str(), &a) == 0 && lstat(to.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino) {
      if (::rename(from.c_str(), to.c_str()) == 0) return {};
      err = errno;
    }
  } else if (err == EINVAL || err == ENOSYS) {
    // No RENAME_NOREPLACE here: a hard link fails on an existing name just as
    // atomically, for anything but folders.
    struct stat a {};
    if (lstat(from.c_str(), &a) == 0 && !S_ISDIR(a.st_mode)) {
      if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) == 0) return {};
        err = errno;
        ::unlink(to.c_str());
      } else {
        err = errno;
      }
    }
  }
  return std::unexpected(os_error("rename", from, err));
}

// Writes through symlinks to the file they name, keeping its mode.
std::expected<void, FileError> write_whole(const std::string& path, std::string_view bytes,
                                           bool append) {
  std::error_code ec;
  fs::path target = fs::exists(path, ec) ? fs::canonical(path, ec) : fs::path(path);
  if (ec) target = path;
  if (append) {
    int fd = open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(os_error("open", path, errno));
    auto written = write_fd(fd, path, bytes);
    close(fd);
    return written;
  }
  // A file that is there is replaced the way a checked save replaces it
  // (under the note's lock, its mode kept, never when it is read-only),
  // with no version to check.
  struct stat st {};
  if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    auto replaced = versioned_replace(target, bytes, [] { return true; });
    if (replaced) return {};
    if (replaced.error().kind != FileErrorKind::not_found) {
      return std::unexpected(std::move(replaced.error()));
    }
  }
  AtomicWriteOptions options;
  options.temp_name = TempNameRule::kHiddenBridgePidTmp;
  return write_file_atomically(target, bytes, options);
}

std::int64_t ms(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A note's save: written only while the file still holds the bytes whose
// SHA-256 is `expected_hash` (the version the page's text was based on),
// checked under the lock the bridge's writes of the note take too. Resolves
// with the written version {hash, mtime}; a file that moved on rejects with
// kind "stale" and the version now on disk, and nothing is written.
void write_if_base(const Reply& reply, const std::string& path, std::string_view bytes,
                   std::string_view expected_hash) {
  std::error_code ec;
  fs::path target = fs::canonical(path, ec);
  if (ec) return reject_file_error(reply, os_error("open", path, ec.value()));
  std::optional<FileError> unread;
  std::string current;
  std::int64_t current_mtime = 0;
  auto written = versioned_replace(target, bytes, [&] {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) current_mtime = ms(st.st_mtim);
    auto text = read_all(target.string());
    if (!text) {
      unread = std::move(text.error());
      return false;
    }
    current = std::move(*text);
    return crypto::sha256_hex(current) == expected_hash;
  });
  if (!written) {
    auto e = written.error();
    if (e.kind == FileErrorKind::not_found) e = os_error("open", path, ENOENT);
    return reject_file_error(reply, e);
  }
  if (unread) return reject_file_error(reply, *unread);
  auto w = json::Writer::compact();
  w.begin_object();
  if (!*written) {
    write_error_fields(w, "stale", fmt::format("{} changed since it was read", path));
    w.key("current");
    w.begin_object();
    if (is_valid_utf8(current)) {
      w.key("content");
      w.string(current);
    }
    w.key("hash");
    w.string(crypto::sha256_hex(current));
    w.key("mtime");
    w.i64(current_mtime);
    w.end_object();
    w.end_object();
    if (w.ok())
      reply.reject_value(std::string(w.bytes()));
    else
      reply.reject(fmt::format("{} changed since it was read", path));
    return;
  }
  w.key("hash");
  w.string(crypto::sha256_hex(bytes));
  w.key("mtime");
  w.i64(ms((*written)->st_mtim));
  w.end_object();
  reply.resolve(std::string(w.bytes()));
}

// ---- watching -------------------------------------------------------------

// Folders never worth a watch: the front end ignores them anyway, and they
// can hold enough folders to use up the user's inotify watch limit.
bool skipped_folder(std::string_view name) {
  return name.empty() || name.front() == '.' || name == "node_modules";
}

class Watcher {
 public:
  Watcher(AppHandle* app, std::string label, std::uint64_t id, std::vector<std::string> roots,
          bool recursive)
      : app_(app), label_(std::move(label)), id_(id), recursive_(recursive) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) error_ = errno;
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    if (fd_ >= 0) {
      for (const auto& r : roots) {
        struct stat st {};
        if (::stat(r.c_str(), &st) != 0) {
          error_ = errno;
          break;
        }
        if (S_ISDIR(st.st_mode)) {
          if (!add(r, true)) break;
          continue;
        }
        // A watch on the file itself dies when an editor saves by renaming
        // a new file over it: watch its folder for that one name instead.
        fs::path file(r);
        int wd = inotify_add_watch(fd_, file.parent_path().c_str(), kMask | IN_DONT_FOLLOW);
        if (wd < 0) {
          error_ = errno;
          break;
        }
        dirs_[wd] = file.parent_path().string();
        only_[wd].insert(file.filename().string());
      }
    }
    ok_ = fd_ >= 0 && wake_[0] >= 0 && !dirs_.empty() && error_ == 0;
    if (ok_) thread_ = std::thread([this] { loop(); });
  }

  ~Watcher() {
    if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    for (int f : wake_) {
      if (f >= 0) close(f);
    }
  }

  bool ok() const { return ok_; }
  int error() const { return error_ ? error_ : ENOENT; }

 private:
  static constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                    IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                    IN_ATTRIB;

  // Watches `path` and, when recursive, the folders below it. A folder that
  // appeared while we run (`report`) may have filled before its watch was in
  // place: what it already holds is reported as created. False when the
  // watch limit ran out, which fails the whole watch so the caller retries.
  bool add(const std::string& path, bool root, bool report = false) {
    int wd = inotify_add_watch(fd_, path.c_str(), kMask | IN_DONT_FOLLOW | IN_ONLYDIR);
    if (wd < 0) {
      if (errno == ENOSPC || errno == ENOMEM || root) {
        error_ = errno;
        return false;
      }
      return true;  // gone or unreadable meanwhile
    }
    dirs_[wd] = path;
    if (!recursive_) return true;
    std::error_code ec;
    for (auto it = fs::directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code e2;
      if (report) emit("create", {it->path().string()});
      if (it->is_directory(e2) && !it->is_symlink(e2) &&
          !skipped_folder(it->path().filename().string())) {
        if (!add(it->path().string(), false, report)) return false;
      }
    }
    return true;
  }

  void emit(std::string_view type, const std::vector<std::string>& paths) {
    auto w = json::Writer::compact();
    w.begin_object();
    w.key("type");
    w.string(type);
    w.key("paths");
    w.begin_array();
    for (const auto& p : paths) w.string(p);
    w.end_array();
    w.end_object();
    if (!w.ok()) return;  // a name that is not text
    app_->emit_to(label_, fmt::format("fs://watch/{}", id_), std::string(w.bytes()));
  }

  void loop() {
    alignas(struct inotify_event) char buf[16384];
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) continue;
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<struct inotify_event*>(p);
        p += sizeof(struct inotify_event) + e->len;
        auto dir = dirs_.find(e->wd);
        if (dir == dirs_.end()) continue;
        if (e->mask & IN_IGNORED) {
          dirs_.erase(dir);
          continue;
        }
        std::string name = e->len ? std::string(e->name) : std::string();
        // A hidden sibling renamed over a file is how atomic saves (ours and
        // many editors') replace its text: for that path it is a change of
        // content, not of the folder's structure. Paired by cookie before the
        // name filter, since a file watch never lists the temporary name.
        if ((e->mask & IN_MOVED_FROM) && !(e->mask & IN_ISDIR) && !name.empty() &&
            name.front() == '.') {
          if (hidden_moves_.size() >= 64) hidden_moves_.clear();
          hidden_moves_[e->cookie] = e->wd;
        }
        bool replaced = false;
        if ((e->mask & IN_MOVED_TO) && !(e->mask & IN_ISDIR)) {
          if (auto from = hidden_moves_.find(e->cookie); from != hidden_moves_.end()) {
            replaced = from->second == e->wd;
            hidden_moves_.erase(from);
          }
        }
        if (auto only = only_.find(e->wd); only != only_.end() && !only->second.contains(name))
          continue;
        std::string path = e->len ? dir->second + "/" + name : dir->second;
        bool new_dir = (e->mask & (IN_CREATE | IN_MOVED_TO)) && (e->mask & IN_ISDIR) &&
                       recursive_ && !only_.contains(e->wd) && !skipped_folder(name);
        if (e->mask & IN_CREATE)
          emit("create", {path});
        else if (e->mask & (IN_DELETE | IN_DELETE_SELF))
          emit("remove", {path});
        else if (replaced)
          emit("modify-data", {path});
        else if (e->mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF))
          emit("modify-rename", {path});
        else if (e->mask & (IN_MODIFY | IN_CLOSE_WRITE))
          emit("modify-data", {path});
        else if (e->mask & IN_ATTRIB)
          emit("modify-other", {path});
        if (new_dir) add(path, false, true);
      }
    }
  }

  AppHandle* app_;
  std::string label_;
  std::uint64_t id_;
  bool recursive_;
  bool ok_ = false;
  int error_ = 0;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::map<int, std::string> dirs_;            // touched by the watcher thread only, after start
  std::map<int, std::set<std::string>> only_;  // folders watched for some names only
  std::map<std::uint32_t, int>
      hidden_moves_;  // rename cookie → folder, for hidden names moved away
  std::thread thread_;
};

struct Watches {
  std::mutex mutex;
  std::uint64_t next = 1;
  std::map<std::uint64_t, std::unique_ptr<Watcher>> active;
};

Watches& watches() {
  static Watches* w = new Watches();  // process lifetime
  return *w;
}

// ---- commands ---------------------------------------------------------------

void stat_json(json::Writer& w, const struct stat& st, bool is_link) {
  w.begin_object();
  w.key("isFile");
  w.boolean(S_ISREG(st.st_mode));
  w.key("isDirectory");
  w.boolean(S_ISDIR(st.st_mode));
  w.key("isSymlink");
  w.boolean(is_link);
  w.key("size");
  w.u64(static_cast<std::uint64_t>(st.st_size));
  w.key("mtimeMs");
  w.i64(ms(st.st_mtim));
  w.key("mtime");
  w.i64(ms(st.st_mtim));
  w.key("atime");
  w.i64(ms(st.st_atim));
  w.key("ctime");
  w.i64(ms(st.st_ctim));
  w.key("mode");
  w.u64(st.st_mode & 07777);
  w.key("readonly");
  w.boolean((st.st_mode & 0222) == 0);
  w.end_object();
}

void answer(const Reply& reply, const std::expected<void, FileError>& done) {
  if (done)
    reply.resolve_null();
  else
    reject_file_error(reply, done.error());
}

void read_text_file(const Invocation& call, const Reply& reply) {
  auto path = path_arg(call, reply, "path");
  if (!path) return;
  // With maxBytes: the head of the file, cut back to a whole character, so
  // a view can show a large file's first rows before the rest is read.
  std::size_t limit = SIZE_MAX;
  if (const Value* max = arg(call, "maxBytes")) {
    if (!max->if_u64() || *max->if_u64() == 0) {
      reply.reject(invalid_args(call, "maxBytes", "expected a positive integer"));
      return;
    }
    limit = static_cast<std::size_t>(*max->if_u64());
  }
  auto text = read_all(*path, limit);
  if (!text) return reject_file_error(reply, text.error());
  if (limit != SIZE_MAX) text->resize(utf8_whole_prefix(*text));
  // The file is there: it must not read as gone.
  if (!is_valid_utf8(*text)) {
    reply.reject_with_kind("not-text", fmt::format("{} is not UTF-8 text", *path));
    return;
  }
  reply.resolve(json_string(*text));
}

void write_text_file(const Invocation& call, const Reply& reply) {
  auto path = path_arg(call, reply, "path");
  if (!path) return;
  const Value* contents = arg(call, "contents");
  if (!contents || !contents->if_string()) {
    reply.reject(invalid_args(call, "contents",
                              contents ? "expected a string" : "missing required key contents"));
    return;
  }
  if (const Value* expected = arg(call, "expectedHash")) {
    if (!expected->if_string()) {
      reply.reject(invalid_args(call, "expectedHash", "expected a string"));
      return;
    }
    write_if_base(reply, *path, *contents->if_string(), *expected->if_string());
  } else if (option(call, "createNew")) {
    answer(reply, create_new(*path, *contents->if_string()));
  } else {
    answer(reply, write_whole(*path, *contents->if_string(), option(call, "append")));
  }
}

void write_file(const Invocation& call, const Reply& reply) {
  auto path = path_arg(call, reply, "path");
  if (!path) return;
  std::string bytes;
  if (call.is_bytes()) {
    bytes.assign(reinterpret_cast<const char*>(call.bytes->data()), call.bytes->size());
  } else {
    const Value* contents = arg(call, "contents");
    const auto* list = contents ? contents->if_array() : nullptr;
    if (!list) {
      reply.reject(invalid_args(call, "contents", "expected a sequence of bytes"));
      return;
    }
    for (const auto& b : *list) {
      const auto* u = b.if_u64();
      if (!u || *u > 255) {
        reply.reject(invalid_args(call, "contents", "expected a sequence of bytes"));
        return;
      }
      bytes.push_back(static_cast<char>(*u));
    }
  }
  if (option(call, "createNew"))
    answer(reply, create_new(*path, bytes));
  else
    answer(reply, write_whole(*path, bytes, option(call, "append")));
}

void exists(const Invocation& call, const Reply& reply) {
  auto path = path_arg(call, reply, "path");
  if (!path) return;
  struct stat st {};
  reply.resolve(lstat(path->c_str(), &st) == 0 ? "true" : "false");
}

void make_directory(const Invocation& call, const Reply& reply) {
  auto path = path_arg(call, reply, "path");
  if (!path) return;
  if (option(call, "recursive")) {
    answer(reply, create_directory_tree(*path, 0755));
  } else if (::mkdir(path->c_str(), 0755) != 0) {
    reject_file_error(reply, os_error("create directory", *path, errno));
  } else {
    reply.resolve_null();
  }
}

void remove_path(const Invocation& call, const Reply& reply) {
  auto path = path_arg(call, reply, "path");
  if (!path) return;
  std::error_code ec;
  if (option(call, "recursive")) {
    fs::remove_all(*path, ec);
    if (ec) return reject_file_error(reply, os_error("remove", *path, ec.value()));
  } else if (::remove(path->c_str()) != 0) {
    return reject_file_error(reply, os_error("remove", *path, errno));
  }
  reply.resolve_null();
}

void rename_path(const Invocation& call, const Reply& reply) {
  auto from = path_arg(call, reply, "oldPath");
  if (!from) return;
  auto to = path_arg(call, reply, "newPath");
  if (!to) return;
  if (option(call, "noReplace")) return answer(reply, rename_no_replace(*from, *to));
  if (::rename(from->c_str(), to->c_str()) != 0)
    return reject_file_error(reply, os_error("rename", *from, errno));
  reply.resolve_null();
}

void copy_file(const Invocation& call, const Reply& reply) {
  auto from = path_arg(call, reply, "fromPath");
  if (!from) return;
  auto to = path_arg(call, reply, "toPath");
  if (!to) return;
  auto bytes = read_all(*from);
  if (!bytes) return reject_file_error(reply, bytes.error());
  answer(reply, write_whole(*to, *bytes, false));
}

void stat_path(const Invocation& call, const Reply& reply) {
  auto path = path_arg(call, reply, "path");
  if (!path) return;
  struct stat lst {
  }, st{};
  if (lstat(path->c_str(), &lst) != 0)
    return reject_file_error(reply, os_error("stat", *path, errno));
  bool link = S_ISLNK(lst.st_mode);
  if (!link || ::stat(path->c_str(), &st) != 0) st = lst;
  auto w = json::Writer::compact();
  stat_json(w, st, link);
  reply.resolve(std::string(w.bytes()));
}

void read_dir(const Invocation& call, const Reply& reply) {
  auto path = path_arg(call, reply, "path");
  if (!path) return;
  std::error_code ec;
  fs::directory_iterator it(*path, ec);
  if (ec) return reject_file_error(reply, os_error("read directory", *path, ec.value()));
  auto w = json::Writer::compact();
  w.begin_array();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!is_valid_utf8(name)) continue;  // not representable as text
    std::error_code e2;
    w.begin_object();
    w.key("name");
    w.string(name);
    w.key("isDirectory");
    w.boolean(it->is_directory(e2));
    w.key("isFile");
    w.boolean(it->is_regular_file(e2));
    w.key("isSymlink");
    w.boolean(it->is_symlink(e2));
    w.end_object();
  }
  w.end_array();
  if (ec) return reject_file_error(reply, os_error("read directory", *path, ec.value()));
  reply.resolve(std::string(w.bytes()));
}

void watch(const Invocation& call, const Reply& reply) {
  // One path ("path") or several ("paths").
  std::vector<const Value*> given;
  if (const Value* one = arg(call, "path")) {
    given.push_back(one);
  } else if (const Value* many = arg(call, "paths"); many && many->if_array()) {
    for (const auto& p : *many->if_array()) given.push_back(&p);
  }
  if (given.empty()) {
    reply.reject(invalid_args(call, "path", "expected a path or a list of paths"));
    return;
  }
  std::vector<std::string> roots;
  for (const Value* p : given) {
    if (!p->if_string() || p->if_string()->empty() || p->if_string()->front() != '/' ||
        p->if_string()->find('\0') != std::string::npos) {
      reply.reject(invalid_args(call, "path", "expected absolute paths"));
      return;
    }
    std::string root = *p->if_string();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    roots.push_back(std::move(root));
  }
  auto& all = watches();
  std::lock_guard lock(all.mutex);
  std::uint64_t id = all.next++;
  auto watcher =
      std::make_unique<Watcher>(call.app, call.window_label, id, roots, option(call, "recursive"));
  if (!watcher->ok())
    return reject_file_error(reply, os_error("watch", roots.front(), watcher->error()));
  all.active.emplace(id, std::move(watcher));
  reply.resolve(std::to_string(id));
}

void unwatch(const Invocation& call, const Reply& reply) {
  const Value* rid = arg(call, "id");
  if (!rid) rid = arg(call, "rid");
  if (!rid || !rid->if_u64()) {
    reply.reject(invalid_args(call, "id", "expected a watch id"));
    return;
  }
  std::unique_ptr<Watcher> gone;
  {
    auto& all = watches();
    std::lock_guard lock(all.mutex);
    if (auto it = all.active.find(*rid->if_u64()); it != all.active.end()) {
      gone = std::move(it->second);
      all.active.erase(it);
    }
  }
  gone.reset();  // stops and joins its thread outside the lock
  reply.resolve_null();
}

// Each command by the name the page calls it: its body, and whether it takes
// a bytes payload.
struct FsCommand {
  std::string_view name;
  void (*run)(const Invocation& call, const Reply& reply);
  bool takes_bytes = false;
};

constexpr FsCommand kCommands[] = {
    {"read_text_file", read_text_file},
    {"write_text_file", write_text_file},
    {"write_file", write_file, true},
    {"exists", exists},
    {"mkdir", make_directory},
    {"remove", remove_path},
    {"rename", rename_path},
    {"copy_file", copy_file},
    {"stat", stat_path},
    {"read_dir", read_dir},
    {"watch", watch},
    {"unwatch", unwatch},
};

const FsCommand* find_command(std::string_view name) {
  for (const auto& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

void run(const FsCommand& command, const Invocation& call, const Reply& reply) {
  if (call.is_bytes() && !command.takes_bytes) {
    reply.reject(fmt::format("command {} does not take a bytes payload", command.name));
    return;
  }
  command.run(call, reply);
}

// File work runs off the window's thread, so a large note's read, hash and
// flushed write never hold up key events or the other calls waiting there.
// One queue for every call keeps them in the order the page sent them.
bool handle(const Invocation& call, const Reply& reply) {
  const FsCommand* command = find_command(call.command);
  if (command == nullptr) return false;
  auto& files = call.app->runtime().serial_files();
  auto job = [command, call, reply]() {
    try {
      run(*command, call, reply);
    } catch (...) {
      reply.reject(exception_text(std::current_exception(), "command failed"));
    }
  };
  // Taken in on the queue already (see receive below): run in its turn.
  if (files.running_in_this_thread())
    job();
  else
    boost::asio::post(files, std::move(job));
  return true;
}

}  // namespace

// A page's calls are parsed on the file queue: the text of a note being
// saved is not parsed on the window's thread.
Plugin fs_plugin() {
  Plugin p{"fs", handle, {}, {}};
  p.receive = [](std::function<void()> take) {
    boost::asio::post(runtime().serial_files(), std::move(take));
  };
  return p;
}

}  // namespace lirn::framework
