/*
 * Unpacks a downloaded .tar.gz into a staging folder and swaps it with the installed program
 * folder. install_update_archive drives the work: unpack_tar_gz builds the new tree through
 * GzipReader, then the required program and the old folder's contents are checked, and only then
 * are the folders renamed. Up to that point the installed folder is untouched, and a failure
 * removes the staging folder. File data is flushed during unpacking, before the new tree takes its
 * final name.
 */
#include "framework/updater/install.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace lirn::framework::updater {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int e) { return std::strerror(e); }

// The whole program folder is swapped for the new tree, so it may hold only
// what Lirn put there: the new tree's own entries and Lirn's programs. A
// shared folder (an installation in /usr/local/bin, say) is never replaced,
// since that would delete the other programs in it.
std::optional<std::string> foreign_entry(const fs::path& dir, const fs::path& staging) {
  // These names may be in the old folder even when the new tree lacks them, so an update can drop
  // one of the programs.
  static constexpr std::string_view kOurs[] = {"Lirn", "lirn-desktop", "lirn-bridge",
                                               "lirn-local-proxy"};
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (std::find(std::begin(kOurs), std::end(kOurs), name) != std::end(kOurs)) continue;
    std::error_code exists_ec;
    if (fs::exists(fs::symlink_status(staging / name, exists_ec))) continue;
    return name;
  }
  return std::nullopt;
}

// Reads the decompressed stream in exact amounts.
class GzipReader {
 public:
  // A constructor can't return a failure, so it leaves one in error_. The caller checks error()
  // before reading.
  explicit GzipReader(const fs::path& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error_ = "The downloaded update could not be read: " + errno_text(errno);
      return;
    }
    std::memset(&z_, 0, sizeof z_);
    // 15 + 32: a gzip or zlib header, detected.
    if (inflateInit2(&z_, 15 + 32) != Z_OK)
      error_ = "The update archive could not be unpacked.";
    else
      ready_ = true;
  }
  // Owns the descriptor and the zlib state and releases only what was set up. An object must not
  // be copied, or both would be released twice.
  ~GzipReader() {
    if (ready_) inflateEnd(&z_);
    if (fd_ >= 0) ::close(fd_);
  }

  // Fills `out` completely; false at the end of the stream or on an error.
  bool read_exact(std::uint8_t* out, std::size_t size) {
    while (size > 0) {
      if (!error_.empty() || !ready_) return false;
      if (finished_) {
        error_ = "The update archive ends early.";
        return false;
      }
      // Input is fetched only when the last block is used up. inflate may leave part of it unread,
      // and the next call must go on from there.
      if (z_.avail_in == 0) {
        ssize_t n = ::read(fd_, in_, sizeof in_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          error_ = "The downloaded update could not be read: " + errno_text(errno);
          return false;
        }
        if (n == 0) {
          error_ = "The update archive ends early.";
          return false;
        }
        z_.next_in = in_;
        z_.avail_in = static_cast<uInt>(n);
      }
      z_.next_out = out;
      z_.avail_out = static_cast<uInt>(size);
      int rc = inflate(&z_, Z_NO_FLUSH);
      // inflate may deliver less than asked: if 512 bytes are wanted and 200 come, `out` moves by
      // 200 and the loop asks for the other 312.
      std::size_t got = size - z_.avail_out;
      out += got;
      size -= got;
      // The end of the stream is no error by itself. It becomes one at the top of the loop if
      // bytes are still missing.
      if (rc == Z_STREAM_END)
        finished_ = true;
      else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        // Z_BUF_ERROR is let through above because it only means that no progress was possible;
        // the next pass reads more input.
        error_ = "The update archive is damaged.";
        return false;
      }
    }
    return true;
  }

  bool finished() const { return finished_; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  z_stream z_{};
  bool ready_ = false;
  bool finished_ = false;
  std::uint8_t in_[1 << 16];
  std::string error_;
};

// Reads a numeric header field. "0000644" and a NUL give 6*64 + 4*8 + 4 = 420. `ok` is only ever
// cleared, so a caller can read several fields and test it once.
std::uint64_t octal(const std::uint8_t* field, std::size_t size, bool& ok) {
  // GNU base-256 form for large values.
  if (size > 0 && (field[0] & 0x80)) {
    // The top bit of the first byte only marks this form. The rest is a big-endian number, so
    // final bytes 1 and 0 after zeros mean 256.
    std::uint64_t v = field[0] & 0x7f;
    for (std::size_t i = 1; i < size; ++i) v = (v << 8) | field[i];
    return v;
  }
  std::uint64_t v = 0;
  std::size_t i = 0;
  while (i < size && field[i] == ' ') ++i;
  bool any = false;
  for (; i < size && field[i] >= '0' && field[i] <= '7'; ++i) {
    v = v * 8 + (field[i] - '0');
    any = true;
  }
  // Only spaces and NULs may follow the digits; other characters mark the header as bad.
  for (; i < size; ++i) {
    if (field[i] != ' ' && field[i] != 0) ok = false;
  }
  if (!any) ok = false;
  return v;
}

// A field that fills its whole width has no closing NUL, so the width bounds the scan.
std::string field_text(const std::uint8_t* field, std::size_t size) {
  std::size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

// A member name as a relative path of plain components; none when it
// reaches outside the tree.
std::optional<fs::path> safe_relative(std::string_view name) {
  // Examples: "./a//b" becomes "a/b", while "a/../b" is refused even though it would stay inside
  // the tree.
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos)
    return std::nullopt;
  fs::path out;
  while (!name.empty()) {
    auto slash = name.find('/');
    std::string_view part = name.substr(0, slash);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") out /= std::string(part);
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  // An empty path stands for the root of the tree, as from "./", and differs from no value, which
  // means refused.
  if (out.empty()) return fs::path();
  return out;
}

// The "path" record of a pax extended header.
std::optional<std::string> pax_path(const std::string& records) {
  // Each record is "length key=value" plus a newline, and the length counts the whole record, its
  // own digits included. For "12 path=a/b" the space is at 2, so the text starts at 3 and runs 12
  // - 2 - 2 = 8 characters, without the newline.
  std::size_t at = 0;
  while (at < records.size()) {
    auto space = records.find(' ', at);
    if (space == std::string::npos) return std::nullopt;
    std::size_t length = 0;
    for (std::size_t i = at; i < space; ++i) {
      if (records[i] < '0' || records[i] > '9') return std::nullopt;
      length = length * 10 + (records[i] - '0');
    }
    if (length == 0 || at + length > records.size()) return std::nullopt;
    std::string_view record(records.data() + space + 1, at + length - space - 2);
    if (record.starts_with("path=")) return std::string(record.substr(5));
    at += length;
  }
  return std::nullopt;
}

// A write may take only part of the data or be interrupted by a signal, so it goes on until all is
// written.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Flushes a folder, which makes the names created in it durable; syncing a file does not cover its
// entry in the folder. O_DIRECTORY makes the open fail for anything else.
std::expected<void, std::string> fsync_path(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text(errno));
  int rc = ::fsync(fd);
  int e = errno;
  ::close(fd);
  if (rc != 0) return std::unexpected(errno_text(e));
  return {};
}

}  // namespace

// Turns the archive into files below `into`, reading strictly forward in 512-byte blocks. Each
// branch must consume exactly its entry's padded payload, or the next header would be read from
// the wrong place. On failure a partly filled folder stays behind for the caller to remove.
std::expected<void, std::string> unpack_tar_gz(const fs::path& archive, const fs::path& into,
                                               UnpackLimits limits) {
  // mkdir fails if the path exists, so unpacking starts in an empty folder with no links to pass
  // through.
  if (::mkdir(into.c_str(), 0755) != 0) {
    return std::unexpected(
        fmt::format("Could not create {}: {}", into.string(), errno_text(errno)));
  }
  GzipReader in(archive);
  if (!in.error().empty()) return std::unexpected(in.error());
  std::uint64_t total = 0;
  std::size_t entries = 0;
  // A name from an 'L' or 'x' entry, held until the entry it describes comes.
  std::optional<std::string> long_name;
  std::vector<fs::path> folders;
  std::vector<std::uint8_t> buffer(1 << 16);
  int zero_blocks = 0;
  for (;;) {
    std::uint8_t h[512];
    if (!in.read_exact(h, sizeof h)) {
      return std::unexpected(in.error().empty() ? std::string("The update archive ends early.")
                                                : in.error());
    }
    bool zero = true;
    for (auto b : h) zero = zero && b == 0;
    if (zero) {
      // Two zero blocks in a row end the archive. A single one is skipped, and an archive that
      // stops without the pair is an error.
      if (++zero_blocks == 2) break;
      continue;
    }
    zero_blocks = 0;
    bool ok = true;
    std::uint64_t checksum = octal(h + 148, 8, ok);
    std::uint64_t sum = 0;
    // The checksum is defined with its own eight bytes counted as spaces, since its value isn't
    // known while it is being computed.
    for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
    std::uint64_t size = octal(h + 124, 12, ok);
    std::uint64_t mode = octal(h + 100, 8, ok);
    if (!ok || sum != checksum)
      return std::unexpected(std::string("The update archive is damaged."));
    char type = static_cast<char>(h[156]);
    std::string name = field_text(h, 100);
    if (std::memcmp(h + 257, "ustar", 5) == 0) {
      std::string prefix = field_text(h + 345, 155);
      // The prefix counts only when a NUL follows "ustar". The GNU variant has a space there and
      // uses those bytes for other data.
      if (!prefix.empty() && std::memcmp(h + 257, "ustar\0", 6) == 0) name = prefix + "/" + name;
    }
    // Payloads fill whole blocks: 1000 bytes take up 1536, and 0 take none.
    std::uint64_t padded = (size + 511) / 512 * 512;
    // Long-name and pax entries count towards this limit too.
    if (++entries > limits.max_entries)
      return std::unexpected(std::string("The update archive has too many entries."));

    if (type == 'L' || type == 'x' || type == 'g') {
      // GNU long name, or pax headers: read the payload.
      if (size > (1 << 20)) return std::unexpected(std::string("The update archive is damaged."));
      // The padding is read along with the payload to stay on a block boundary, then cut off.
      std::string payload(padded, '\0');
      if (!in.read_exact(reinterpret_cast<std::uint8_t*>(payload.data()), padded)) {
        return std::unexpected(in.error());
      }
      payload.resize(size);
      // Both kinds set the same pending name, so the later one wins. A 'g' payload is read past
      // and has no effect.
      if (type == 'L') {
        long_name =
            field_text(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
      } else if (type == 'x') {
        if (auto p = pax_path(payload)) long_name = *p;
      }
      continue;
    }
    // Replaces the header's own name, prefix included, and is cleared so that it can't reach the
    // entry after this one.
    if (long_name) {
      name = *long_name;
      long_name.reset();
    }
    auto relative = safe_relative(name);
    if (!relative)
      return std::unexpected(fmt::format("The update archive holds an unsafe name: {}", name));
    if (type == '5') {
      if (!relative->empty()) {
        fs::path dir = into / *relative;
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec)
          return std::unexpected(
              fmt::format("Could not create {}: {}", dir.string(), ec.message()));
        // Synced only at the end, when the files inside have been created.
        folders.push_back(dir);
      }
      // A folder has no data. This branch would leave any payload unread, so an announced one is
      // an error.
      if (padded) return std::unexpected(std::string("The update archive is damaged."));
      continue;
    }
    // '0', NUL and '7' are all written as plain files. Links and devices are refused, so the tree
    // holds nothing but files and folders.
    if (type != '0' && type != '\0' && type != '7') {
      return std::unexpected(
          fmt::format("The update archive holds an entry Lirn does not install: {}", name));
    }
    if (relative->empty()) return std::unexpected(std::string("The update archive is damaged."));
    total += size;
    if (total > limits.max_bytes)
      return std::unexpected(std::string("The update archive unpacks too large."));
    fs::path target = into / *relative;
    std::error_code ec;
    // An archive may list a file without an entry for its folder.
    fs::create_directories(target.parent_path(), ec);
    if (ec)
      return std::unexpected(
          fmt::format("Could not create {}: {}", target.parent_path().string(), ec.message()));
    // Never through a link, never over an earlier entry.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    (mode & 0111) ? 0755 : 0644);
    if (fd < 0)
      return std::unexpected(
          fmt::format("Could not write {}: {}", target.string(), errno_text(errno)));
    // Two counters keep file data and padding apart. For 1000 bytes, `left` is 1536 and
    // `data_left` is 1000: one read takes 1536, and 1000 are written.
    std::uint64_t left = padded;
    std::uint64_t data_left = size;
    while (left > 0) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
      if (!in.read_exact(buffer.data(), n)) {
        ::close(fd);
        return std::unexpected(in.error());
      }
      std::size_t data = static_cast<std::size_t>(std::min<std::uint64_t>(data_left, n));
      if (data && !write_all(fd, buffer.data(), data)) {
        int e = errno;
        ::close(fd);
        return std::unexpected(
            fmt::format("Could not write {}: {}", target.string(), errno_text(e)));
      }
      data_left -= data;
      left -= n;
    }
    int rc = ::fsync(fd);
    // Saved first, because close may change errno.
    int e = errno;
    ::close(fd);
    if (rc != 0)
      return std::unexpected(fmt::format("Could not write {}: {}", target.string(), errno_text(e)));
  }
  // A failure for an inner folder is ignored, while one for the root below fails the unpacking.
  for (const auto& dir : folders) (void)fsync_path(dir);
  if (auto r = fsync_path(into); !r)
    return std::unexpected(fmt::format("Could not write {}: {}", into.string(), r.error()));
  return {};
}

// Needs an existing program folder: neither the exchange nor the fallback rename can work on a
// missing one, and the call then returns an error.
std::expected<void, std::string> install_update_archive(const fs::path& archive,
                                                        const fs::path& program_dir,
                                                        std::string_view required_program,
                                                        UnpackLimits limits) {
  fs::path dir = program_dir;
  // A trailing slash leaves the file name empty: "lirn/" would otherwise give a staging folder
  // inside the program folder instead of beside it.
  if (dir.filename().empty()) dir = dir.parent_path();
  fs::path parent = dir.parent_path();
  // Placed beside the program folder because rename can't cross file systems. The process ID keeps
  // two running updaters apart.
  fs::path staging = parent / fmt::format(".{}.update-{}", dir.filename().string(), ::getpid());
  std::error_code ec;
  // unpack_tar_gz insists on creating the folder itself, so a leftover with the same name has to
  // go first.
  fs::remove_all(staging, ec);
  auto cleanup = [&] {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
  };
  if (auto r = unpack_tar_gz(archive, staging, limits); !r) {
    cleanup();
    return std::unexpected(r.error());
  }
  struct stat st {};
  fs::path program = staging / std::string(required_program);
  // lstat doesn't follow links, so the program must itself be a regular file. Its execute bit is
  // there only if the archive's mode had one.
  if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR)) {
    cleanup();
    return std::unexpected(
        fmt::format("The update does not hold the program {}.", required_program));
  }
  // Must follow the unpacking, since the names in the staging folder decide what counts as known.
  if (auto foreign = foreign_entry(dir, staging)) {
    cleanup();
    return std::unexpected(
        fmt::format("The update can't replace {}: it also holds {}, which is not part of Lirn.",
                    dir.string(), *foreign));
  }
  // Keep the folder's own mode.
  struct stat old {};
  if (::stat(dir.c_str(), &old) == 0) ::chmod(staging.c_str(), old.st_mode & 07777);

  // The exchange is one atomic step, so the program path names either the old tree or the new one
  // and is never absent.
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, dir.c_str(), RENAME_EXCHANGE) != 0) {
    int e = errno;
    // These two codes mean that the exchange is not supported here; other errors would stop a
    // plain rename as well.
    if (e != EINVAL && e != ENOSYS) {
      cleanup();
      return std::unexpected(fmt::format("Could not replace {}: {}", dir.string(), errno_text(e)));
    }
    // A file system without exchange: move the old tree aside, the new one
    // in, and the old one back should that fail.
    fs::path aside = parent / fmt::format(".{}.previous-{}", dir.filename().string(), ::getpid());
    fs::remove_all(aside, ec);
    if (::rename(dir.c_str(), aside.c_str()) != 0) {
      int e2 = errno;
      cleanup();
      return std::unexpected(fmt::format("Could not replace {}: {}", dir.string(), errno_text(e2)));
    }
    if (::rename(staging.c_str(), dir.c_str()) != 0) {
      // Saved before the rollback, whose own rename could overwrite the reason to report.
      int e2 = errno;
      ::rename(aside.c_str(), dir.c_str());
      cleanup();
      return std::unexpected(fmt::format("Could not replace {}: {}", dir.string(), errno_text(e2)));
    }
    // The old tree is deleted only once the new one is in place. A failure to delete it doesn't
    // fail the update.
    fs::remove_all(aside, ec);
  } else {
    // `staging` now holds the previous version.
    cleanup();
  }
  (void)fsync_path(parent);
  return {};
}

}  // namespace lirn::framework::updater
