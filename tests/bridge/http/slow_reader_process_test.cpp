// The bridge as a real process against clients that read a large note's
// reply slowly or not at all: its memory stays far below a copy of the note
// per reader, a client that reads nothing is cut off after the write
// time-out, and one that keeps reading, however slowly, gets the whole note.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_test_client.h"
#include "bridge/records/discovery_record.h"
#include "bridge/setup/isolation.h"
#include "common/crypto/sha256.h"

namespace lirn::bridge::http::test {
namespace {

using lirn::bridge::test::ChildProcess;
using lirn::bridge::test::http_exchange;
using lirn::bridge::test::in_own_network_namespace;
using lirn::bridge::test::WireConnection;
using namespace std::chrono_literals;

const std::filesystem::path kTesthost = LIRN_TESTHOST_PATH;
constexpr std::uint16_t kPort = 9898;
constexpr int kStalledReaders = 40;
// Long beside what a loaded machine (and ThreadSanitizer) can keep a reading
// thread off the processor, so the steady reader is never taken for a stalled one.
constexpr int kWriteTimeoutSeconds = 10;

// The peak resident size of a process, from its status file.
std::size_t peak_resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
  }
  return 0;
}

// Whether the bridge's end of the connection from our `local` port is still
// open (in this network namespace's socket table).
bool server_side_open(std::uint16_t local) {
  char ours[16], theirs[16];
  std::snprintf(ours, sizeof ours, ":%04X", local);
  std::snprintf(theirs, sizeof theirs, ":%04X", kPort);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local_address, remote_address, state;
    fields >> slot >> local_address >> remote_address >> state;
    if (local_address.ends_with(theirs) && remote_address.ends_with(ours)) return state == "01";
  }
  return false;
}

std::uint16_t local_port(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

TEST(BridgeSlowReaders, StayBoundedInMemoryAndAreCutOffWhenTheyReadNothing) {
  in_own_network_namespace([] {
    lirn::test::ScopedTempDir dir;
    std::string note;
    for (int i = 0; note.size() < (10 << 20); ++i) {
      note += "line " + std::to_string(i) + " with \"quotes\", a tab\t and \u00e9\n";
    }
    lirn::test::write_file(dir / "big.md", note);
    lirn::test::write_file(dir / "web" / "index.html", "<title>Lirn</title>");
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory back for a while, which the bound
    // below is not about.
    const char* options = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS",
             (std::string(options ? options : "") + ":quarantine_size_mb=0").c_str(), 1);
#endif
    ChildProcess host(kTesthost,
                      {"--app-data", (dir / "data").string(), "--assets", (dir / "web").string(),
                       "--write-timeout-s", std::to_string(kWriteTimeoutSeconds)},
                      dir.path(), "host");
    ASSERT_FALSE(host.wait_for_line("ready ", 20s).empty()) << host.err();
    auto record = read_discovery_record(discovery_record_path(dir / "data"));
    ASSERT_TRUE(record);
    auto registered = http_exchange(kPort, "POST", "/api/register",
                                    R"({"registrationSecret":")" + record->registrationSecret +
                                        R"(","path":")" + (dir / "big.md").string() + R"("})",
                                    "Content-Type: application/json\r\n");
    ASSERT_TRUE(registered && registered->status == 200);
    std::smatch token;
    ASSERT_TRUE(std::regex_search(registered->body, token, std::regex("\"token\":\"([^\"]+)\"")));
    const std::string get = "GET /api/docs/" + token[1].str() +
                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const std::size_t before = peak_resident_kib(host.pid());

    // Readers that take the reply's head and then read nothing more.
    std::vector<std::unique_ptr<WireConnection>> stalled;
    for (int i = 0; i < kStalledReaders; ++i) {
      stalled.push_back(std::make_unique<WireConnection>(kPort, false, 60000, 4096));
      ASSERT_TRUE(stalled.back()->send(get));
      char head[256];
      ASSERT_GT(::recv(stalled.back()->fd(), head, sizeof head, 0), 0);
    }
    // The note as its JSON string carries it, and its hash after it.
    std::string expected_content = "\"content\":\"";
    for (const char ch : note) {
      if (ch == '"')
        expected_content += "\\\"";
      else if (ch == '\t')
        expected_content += "\\t";
      else if (ch == '\n')
        expected_content += "\\n";
      else
        expected_content += ch;
    }
    expected_content += "\",\"hash\":\"" + crypto::sha256_hex(note) + "\"";
    // A reader that keeps reading, slowly enough to outlast the time-out.
    std::atomic<bool> whole{false};
    std::atomic<std::size_t> received{0};
    std::thread steady([&] {
      WireConnection c(kPort, false, 60000);
      c.send(get);
      std::string reply;
      char chunk[64 << 10];
      for (ssize_t n; (n = ::recv(c.fd(), chunk, sizeof chunk, 0)) > 0;) {
        reply.append(chunk, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(100ms);
      }
      received = reply.size();
      const std::string tail = reply.substr(reply.size() - std::min<std::size_t>(reply.size(), 64));
      whole = reply.find(expected_content) != std::string::npos &&
              std::regex_search(tail, std::regex("\",\"mtime\":[0-9]+\\}$"));
    });

    // Every stalled reader is dropped by the bridge in its own time...
    const auto until = std::chrono::steady_clock::now() + 180s;
    for (const auto& c : stalled) {
      while (server_side_open(local_port(c->fd())) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(100ms);
      }
    }
    // ...and none of them got the whole reply.
    for (const auto& c : stalled) {
      const std::string rest = c->read_to_end();
      EXPECT_LT(rest.size(), note.size()) << "a reader that read nothing got the whole note";
    }
    steady.join();
    EXPECT_TRUE(whole) << "the steady reader did not get the whole, matching reply (" << received
                       << " bytes for a note of " << note.size() << ")";
    // Holding the note per reader would take 40 copies of 10 MB at least.
    const std::size_t grown = peak_resident_kib(host.pid()) - before;
    EXPECT_LT(grown, 100u * 1024) << "the bridge grew by " << grown << " KiB";
  });
}

}  // namespace
}  // namespace lirn::bridge::http::test
