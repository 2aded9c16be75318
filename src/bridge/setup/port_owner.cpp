/*
 * Names the program behind a listening port by joining two views of /proc. The TCP table turns the
 * port into a socket inode, and the fd links of the processes turn that inode into a pid. The
 * pid's exe link then gives a path, and the path a name to show. A step without an answer ends the
 * chain with none. The reads happen one after another, so the answer is a snapshot: the process
 * may exit between two steps.
 */
#include "bridge/setup/port_owner.h"

#include <dirent.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "common/read_file.h"

namespace lirn::bridge::setup {
namespace {

// The pieces point into the caller's text and must not outlive it. A run of blanks counts as one
// separator, since the kernel pads its columns.
std::vector<std::string_view> split_ws(std::string_view line) {
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) pieces.push_back(line.substr(start, i - start));
  }
  return pieces;
}

std::optional<std::string> read_whole(const char* path) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

std::optional<std::uint64_t> listening_inode(std::string_view table, std::uint16_t port) {
  // Addresses are the kernel's hex: the IPv4 word in host order, then the port.
  const std::string loopback = fmt::format("0100007F:{:04X}", port);
  // Port 8080 gives 0100007F:1F90 and 00000000:1F90. The match is on text, so the upper case and
  // the four digits have to agree with the kernel's format.
  const std::string any = fmt::format("00000000:{:04X}", port);
  std::size_t start = 0;
  while (start < table.size()) {
    std::size_t end = table.find('\n', start);
    std::string_view line =
        table.substr(start, end == std::string_view::npos ? table.npos : end - start);
    // Moved on before the tests below, so that their continue cannot repeat the same line.
    start = end == std::string_view::npos ? table.size() : end + 1;
    // State 0A is TCP_LISTEN; the table's heading line has st in that column and drops out by the
    // same test.
    auto pieces = split_ws(line);
    // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
    if (pieces.size() < 10 || pieces[3] != "0A") continue;
    if (pieces[1] != loopback && pieces[1] != any) continue;
    std::string inode(pieces[9]);
    char* tail = nullptr;
    unsigned long long value = std::strtoull(inode.c_str(), &tail, 10);
    // Inode 0 names no socket, so such a row is passed over like an unreadable number.
    if (tail == inode.c_str() || *tail != '\0' || value == 0) continue;
    return value;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> port_owner_pid(std::uint16_t port) {
  auto table = read_whole("/proc/net/tcp");
  if (!table) return std::nullopt;
  auto inode = listening_inode(*table, port);
  if (!inode) return std::nullopt;
  const std::string wanted = fmt::format("socket:[{}]", *inode);
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return std::nullopt;
  std::optional<std::uint32_t> owner;
  while (!owner) {
    dirent* entry = ::readdir(proc);
    if (entry == nullptr) break;
    char* tail = nullptr;
    unsigned long pid = std::strtoul(entry->d_name, &tail, 10);
    // /proc also holds names such as self and meminfo; an entry counts when its whole name is a
    // number.
    if (tail == entry->d_name || *tail != '\0' || pid == 0 || pid > UINT32_MAX) continue;
    const std::string fd_dir = fmt::format("/proc/{}/fd", pid);
    DIR* fds = ::opendir(fd_dir.c_str());
    // The process has exited, or its descriptors are closed to this user.
    if (fds == nullptr) continue;
    while (dirent* fd = ::readdir(fds)) {
      if (fd->d_name[0] == '.') continue;
      // The longest text wanted has 29 characters: 8 for socket:[, up to 20 digits and the
      // bracket. A longer link is cut at 64 and cannot match.
      char target[64];
      const std::string link = fd_dir + "/" + fd->d_name;
      ssize_t n = ::readlink(link.c_str(), target, sizeof target);
      if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == wanted) {
        owner = static_cast<std::uint32_t>(pid);
        // Leaves just the inner loop; the outer one ends on its own test of owner, after fds has
        // been closed.
        break;
      }
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  return owner;
}

std::optional<std::string> process_command_name(std::uint32_t pid) {
  const std::string link = fmt::format("/proc/{}/exe", pid);
  std::vector<char> buffer(4096);
  ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
  // readlink cuts long targets without an error, so a full buffer may hold half a path and is
  // refused.
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
  std::string path(buffer.data(), static_cast<std::size_t>(n));
  // A program replaced on disk while running still is that program.
  static constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  while (!path.empty() && (path.back() == ' ' || path.back() == '\t')) path.pop_back();
  if (path.empty()) return std::nullopt;
  return path;
}

// The first piece ending in .app wins: /opt/Foo.app/bin/run gives Foo, while /usr/bin/python3
// gives python3.
std::optional<std::string> program_name_from_path(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    std::string_view piece =
        path.substr(start, end == std::string_view::npos ? path.npos : end - start);
    if (piece.size() >= 4 && piece.ends_with(".app"))
      return std::string(piece.substr(0, piece.size() - 4));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string name = std::filesystem::path(path).filename().string();
  // A path that ends in a slash has no file name.
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<std::string> port_owner_name(std::uint16_t port) {
  auto pid = port_owner_pid(port);
  if (!pid) return std::nullopt;
  auto path = process_command_name(*pid);
  if (!path) return std::nullopt;
  return program_name_from_path(*path);
}

}  // namespace lirn::bridge::setup
