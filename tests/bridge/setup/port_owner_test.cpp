/*
 * Checks how the owner of a loopback port is found, first on a fixed copy of a kernel socket table
 * and then on live listeners opened by the test process itself. The rest covers the names shown
 * for programs and the rules for listeners: loopback addresses only, not inherited by child
 * processes, and a port in use reported apart from other errors.
 */
#include "bridge/setup/port_owner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "bridge/setup/listeners.h"

namespace lirn::bridge::setup {
namespace {

constexpr std::string_view kTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n"
    "   0: 0100007F:2693 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
    "111 1 0 100 0 0 10 0\n"
    "   1: 00000000:269A 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
    "222 1 0 100 0 0 10 0\n"
    "   2: 0100007F:2694 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 "
    "333 1 0 100 0 0 10 0\n"
    "   3: 0200007F:2695 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
    "444 1 0 100 0 0 10 0\n";

TEST(PortOwner, ListeningInodeFromTheKernelTable) {
  EXPECT_EQ(listening_inode(kTable, 9875), 111u);          // 127.0.0.1:0x2693
  // A wildcard listener also receives loopback connections, so it counts as the owner.
  EXPECT_EQ(listening_inode(kTable, 9882), 222u);          // 0.0.0.0:0x269A
  EXPECT_EQ(listening_inode(kTable, 9876), std::nullopt);  // established, not listening
  EXPECT_EQ(listening_inode(kTable, 9877), std::nullopt);  // 127.0.0.2
  EXPECT_EQ(listening_inode(kTable, 9898), std::nullopt);
  EXPECT_EQ(listening_inode("", 9875), std::nullopt);
}

TEST(PortOwner, FindsThisProcessOnAnIpv4ListenerOnly) {
  // Port 0 lets the system pick a free port, so the test cannot collide with a running bridge.
  auto v4 = bind_listener("127.0.0.1", 0);
  ASSERT_TRUE(v4);
  EXPECT_EQ(port_owner_pid(v4->port()), static_cast<std::uint32_t>(::getpid()));
  auto name = port_owner_name(v4->port());
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, std::filesystem::read_symlink("/proc/self/exe").filename().string());

  auto v6 = bind_listener("::1", 0);
  ASSERT_TRUE(v6);
  EXPECT_EQ(port_owner_pid(v6->port()), std::nullopt);
}

TEST(PortOwner, ProgramNames) {
  // Inside a bundle the .app folder gives the name, not the binary; a folder ending in .appx does
  // not count as one.
  EXPECT_EQ(program_name_from_path("/Applications/Lirn.app/Contents/MacOS/lirn"), "Lirn");
  EXPECT_EQ(program_name_from_path("/usr/bin/python3"), "python3");
  EXPECT_EQ(program_name_from_path("/opt/x.appx/y"), "y");
  EXPECT_EQ(process_command_name(static_cast<std::uint32_t>(::getpid())).value_or(""),
            std::filesystem::read_symlink("/proc/self/exe").string());
}

TEST(Listeners, LoopbackOnlyAndCloseOnExec) {
  EXPECT_TRUE(is_loopback_address("127.0.0.1"));
  EXPECT_TRUE(is_loopback_address("127.1.2.3"));
  EXPECT_TRUE(is_loopback_address("::1"));
  EXPECT_FALSE(is_loopback_address("0.0.0.0"));
  EXPECT_FALSE(is_loopback_address("::"));
  BridgeConfig config;
  config.bindAddress = "0.0.0.0";
  auto refused = bind_preferred_listeners(config);
  ASSERT_FALSE(refused);
  // The error is a variant: text for a refusal like this one, PortBusy for a port in use.
  EXPECT_EQ(std::get<std::string>(refused.error()), "bridge bind address must be loopback");

  auto listener = bind_listener("::1", 0);
  ASSERT_TRUE(listener);
  // Without this flag a started child process would inherit the socket and could keep the port
  // taken after the listener is closed.
  EXPECT_TRUE(::fcntl(listener->fd(), F_GETFD) & FD_CLOEXEC);
  int v6only = 0;
  socklen_t length = sizeof v6only;
  ::getsockopt(listener->fd(), IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &length);
  // Keeps the socket to IPv6, so an IPv4 listener can hold the same port number beside it.
  EXPECT_EQ(v6only, 1);
  // Address in use is "busy", not an error.
  auto again = bind_listener("::1", listener->port());
  ASSERT_FALSE(again);
  EXPECT_TRUE(std::holds_alternative<PortBusy>(again.error()));
}

}  // namespace
}  // namespace lirn::bridge::setup
