// The proxy relaying large replies of the bridge to clients that read them
// slowly or not at all, and replies the bridge does not finish: its memory
// stays far below a copy of the reply per reader, a client that reads
// nothing is cut off after the write time-out (and the bridge's reply with
// it), and a reply cut short never reaches a client as a complete one.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "streaming_bridge.h"

namespace lirn::local_proxy {
namespace {

using namespace std::chrono_literals;
using test::ProxyProcess;
using test::StreamingBridge;

constexpr std::uint16_t kBridgePort = 9898;
constexpr std::uint16_t kProxyPort = 8443;
const std::string kGet = "GET /api/docs/tok HTTP/1.1\r\nHost: lirn.localhost\r\n\r\n";
const std::string kLastChunk = "\r\n0\r\n\r\n";

std::vector<std::string> serve_args() {
  return {"serve",          "--bridge-port", std::to_string(kBridgePort), "--proxy-port", "8443",
          "--proxy-secret", "s3cret"};
}

// The peak resident size of a process, from its status file.
std::size_t peak_resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
  }
  return 0;
}

// A client of the proxy with a small receive buffer, so that what it does
// not read backs up into the proxy at once.
class Reader {
 public:
  Reader() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int size = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    timeval tv{60, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kProxyPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ =
        ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd_, kGet.data(), kGet.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(kGet.size());
  }
  ~Reader() { ::close(fd_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool connected() const { return connected_; }
  // Reads at most `limit` bytes into `received`; false at the end of the
  // stream, whose errno (0 for a clean end) is then in `end_error`.
  bool read_some(std::size_t limit) {
    std::string buffer(limit, '\0');
    const ssize_t n = ::recv(fd_, buffer.data(), limit, 0);
    if (n > 0) {
      received.append(buffer, 0, static_cast<std::size_t>(n));
      return true;
    }
    end_error = n == 0 ? 0 : errno;
    return false;
  }
  void read_to_end() {
    while (read_some(1 << 16)) {
    }
  }

  std::string received;
  int end_error = -1;

 private:
  int fd_;
  bool connected_ = false;
};

class ProxySlowReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    test::enter_private_network();
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory back for a while, which the bound
    // below is not about.
    const char* options = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS",
             (std::string(options ? options : "") + ":quarantine_size_mb=0").c_str(), 1);
#endif
  }
};

TEST_F(ProxySlowReaders, ManyOfALargeNoteKeepTheProxySmall) {
  constexpr int kReaders = 30;
  constexpr std::size_t kNote = 10 << 20;
  constexpr std::size_t kSlowPart = 512 << 10;
  StreamingBridge bridge(kBridgePort, {kNote, false, std::nullopt});
  ProxyProcess proxy(serve_args(), kProxyPort);
  const std::size_t before = peak_resident_kib(proxy.pid());

  // Every reader takes its first part slowly, and goes on slowly until all
  // are that far, so that all the replies are under way at once.
  std::atomic<int> far_enough{0};
  std::vector<std::string> received(kReaders);
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&, i] {
      Reader reader;
      if (!reader.connected()) return;
      bool counted = false;
      for (bool more = true; more && far_enough < kReaders;) {
        more = reader.read_some(4096);
        std::this_thread::sleep_for(10ms);
        if (!counted && reader.received.size() >= kSlowPart) {
          counted = true;
          ++far_enough;
        }
      }
      reader.read_to_end();
      received[i] = std::move(reader.received);
    });
  }
  for (auto& reader : readers) reader.join();

  const std::string whole = bridge.head() + test::streamed_body(0, kNote);
  for (int i = 0; i < kReaders; ++i) {
    EXPECT_EQ(received[i].size(), whole.size()) << "reader " << i;
    EXPECT_TRUE(received[i] == whole) << "reader " << i << " got other bytes";
  }
  // Holding the note per reader would take 30 copies of 10 MiB.
  const std::size_t grown = peak_resident_kib(proxy.pid()) - before;
  EXPECT_LT(grown, 40u * 1024) << "the proxy grew by " << grown << " KiB";
}

TEST_F(ProxySlowReaders, OneThatReadsNothingIsCutOffWhileAnotherIsAnswered) {
  // Far more than every socket buffer on the way can hold.
  StreamingBridge bridge(kBridgePort, {128 << 20, /*chunked=*/true, std::nullopt});
  ProxyProcess proxy(serve_args(), kProxyPort);

  Reader stalled;
  ASSERT_TRUE(stalled.connected());
  while (stalled.received.find("\r\n\r\n") == std::string::npos && stalled.read_some(4096)) {
  }
  ASSERT_TRUE(stalled.received.starts_with(bridge.head())) << stalled.received.substr(0, 200);
  const auto stopped = std::chrono::steady_clock::now();

  // Another reader gets the whole reply meanwhile.
  Reader steady;
  steady.read_to_end();
  EXPECT_TRUE(steady.received.starts_with(bridge.head()));
  EXPECT_TRUE(steady.received.ends_with(kLastChunk)) << "the steady reader's reply is not whole";

  // The proxy gives the stalled one up, and the bridge's reply to it.
  const auto until = std::chrono::steady_clock::now() + 90s;
  while (bridge.broken_off() == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(bridge.broken_off(), 1) << "the bridge went on sending to a reader that reads nothing";
  EXPECT_EQ(bridge.completed(), 1);
  // Not before the time-out. No upper bound: a loaded machine fires it late.
  EXPECT_GE(std::chrono::steady_clock::now() - stopped, 4500ms);
  EXPECT_TRUE(proxy.wait_for_err(
      "Lirn local proxy request failed: Could not write Lirn local proxy response: "))
      << proxy.err();
  stalled.read_to_end();
  EXPECT_FALSE(stalled.received.ends_with(kLastChunk));
  EXPECT_NE(stalled.end_error, 0) << "the cut reply ended as if it were whole";
}

TEST_F(ProxySlowReaders, AReplyTheBridgeDoesNotFinishIsNotDeliveredAsComplete) {
  constexpr std::size_t kNote = 1 << 20;
  constexpr std::size_t kSent = 300 << 10;
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "content-length");
    StreamingBridge bridge(kBridgePort, {kNote, chunked, kSent});
    ProxyProcess proxy(serve_args(), kProxyPort);
    Reader reader;
    ASSERT_TRUE(reader.connected());
    reader.read_to_end();
    EXPECT_TRUE(reader.received.starts_with(bridge.head())) << reader.received.substr(0, 200);
    EXPECT_LT(reader.received.size(), bridge.head().size() + kNote);
    EXPECT_FALSE(reader.received.ends_with(kLastChunk));
    // A reset, not an end of stream that could pass for the reply's end.
    EXPECT_EQ(reader.end_error, ECONNRESET);
    EXPECT_TRUE(
        proxy.wait_for_err("Lirn local proxy request failed: Could not read Lirn Bridge "
                           "response: the reply ended before its body was complete\n"))
        << proxy.err();
  }
}

}  // namespace
}  // namespace lirn::local_proxy
