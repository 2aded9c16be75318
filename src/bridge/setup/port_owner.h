#pragma once

// Which process listens on a loopback port, read from /proc.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lirn::bridge::setup {

// The socket inode of the first listener in a /proc/net/tcp text bound to
// 127.0.0.1:port or 0.0.0.0:port (IPv6 tables are not consulted).
std::optional<std::uint64_t> listening_inode(std::string_view proc_net_tcp, std::uint16_t port);

// The process holding that listener: the first /proc/<pid> with an fd on the
// socket. Processes whose fds we may not read are not seen.
std::optional<std::uint32_t> port_owner_pid(std::uint16_t port);

// The program file a process runs (readlink /proc/<pid>/exe, a " (deleted)"
// suffix dropped).
std::optional<std::string> process_command_name(std::uint32_t pid);

// The program's name: a "/X.app/" piece gives X, else the file name.
std::optional<std::string> port_owner_name(std::uint16_t port);
std::optional<std::string> program_name_from_path(std::string_view path);

}  // namespace lirn::bridge::setup
