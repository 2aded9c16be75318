/*
 * Runs the real proxy program and checks its managed mode from outside: how it takes up changed
 * configuration files while running, how it fails at start-up and when it prints its usage. A
 * service file names the runtime file, which holds the ports, secret and owner. The main test
 * keeps one proxy alive and rewrites these files between connections, so its steps depend on their
 * order. Each test enters a new network namespace first, which is why they can share a fixed port.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness.h"
#include "support/temp_dir.h"

namespace lirn::local_proxy {
namespace {

using lirn::test::ScopedTempDir;
using lirn::test::write_file;
using test::raw_exchange;

// A fixed low port works because the tests run as root in a network of their own.
constexpr std::uint16_t kPort = 80;
// The challenge is the same in every health request, so a different proof in the reply can only
// come from a different secret.
const std::string kHealth =
    "GET /__lirn/local-proxy/health HTTP/1.1\r\nHost: lirn.localhost\r\n"
    "x-lirn-proxy-health-challenge: c\r\n\r\n";

// The secret is pasted in without JSON escaping, so it must not contain quotes or backslashes.
std::string runtime_config(int bridge_port, int proxy_port, const std::string& secret) {
  return "{\"bridgePort\":" + std::to_string(bridge_port) +
         ",\"proxyPort\":" + std::to_string(proxy_port) + ",\"proxySecret\":\"" + secret +
         R"(","owner":{"ownerKind":"backgroundHelper","ownerLabel":"Svc","buildVersion":"0.2.10"},)"
         R"("tlsCertPath":"/nowhere.pem"})";
}

// Every test here starts the real program, so each gets its own network.
class ManagedProcess : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no proxy is started on the
  // host's own network.
  void SetUp() override { test::enter_private_network(); }
};
using ProgramEntry = ManagedProcess;

TEST_F(ManagedProcess, ReReadsBothFilesForEveryConnection) {
  ScopedTempDir dir;
  const auto service = dir / "service.json";
  const auto runtime = dir / "local-links" / "runtime.json";
  // The service file is a JSON array whose fourth element is the port and whose last is the path
  // of the runtime file.
  write_file(service, R"([1, "co.corvath.lirn", "co.corvath.lirn.local-proxy", 80, ")" +
                          runtime.string() + "\"]");
  write_file(runtime, runtime_config(9898, 80, "one"));
  // Returns once the port is listening and makes no connection itself, so the exchange below is
  // the first one the proxy sees.
  test::ProxyProcess proxy({"serve-managed", "--config", service.string()}, kPort);

  std::string reply = raw_exchange(kPort, kHealth);
  EXPECT_NE(reply.find("\"bridgePort\":9898"), std::string::npos) << reply;
  // Cuts the reply from the proof onwards, which keeps the changing bridge port out of the
  // comparisons below.
  const std::string first_proof = reply.substr(reply.find("\"proof\""));

  // A new secret and bridge port apply from the next connection on.
  write_file(runtime, runtime_config(9899, 80, "two"));
  reply = raw_exchange(kPort, kHealth);
  EXPECT_NE(reply.find("\"bridgePort\":9899"), std::string::npos) << reply;
  EXPECT_NE(reply.substr(reply.find("\"proof\"")), first_proof);

  // Builds the complete expected response, with the length computed from the text, so the replies
  // can be compared byte for byte.
  const auto unavailable = [](const std::string& text) {
    return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
  };
  // The proxy was started for port 80, so a runtime file that says 8080 is refused.
  write_file(runtime, runtime_config(9899, 8080, "two"));
  EXPECT_EQ(raw_exchange(kPort, kHealth),
            unavailable("Lirn local proxy runtime config is for a different port."));
  // No request is sent here, yet the same answer arrives: a configuration error is reported
  // without needing a request.
  EXPECT_EQ(raw_exchange(kPort, ""),
            unavailable("Lirn local proxy runtime config is for a different port."));

  std::filesystem::remove(runtime);
  // A missing file costs this connection a 503 but does not end the proxy, which goes on to serve
  // the later steps.
  EXPECT_EQ(raw_exchange(kPort, kHealth),
            unavailable(
                "Could not read Lirn local proxy config: No such file or directory (os error 2)"));
  write_file(runtime, "{");
  EXPECT_EQ(raw_exchange(kPort, kHealth), unavailable("Lirn local proxy config is invalid."));

  // The service file is read again too; its port change does not move the listener.
  write_file(runtime, runtime_config(9898, 80, "one"));
  // The runtime file is valid again at this point, so the error can only come from the service
  // file.
  write_file(service, "[]");
  EXPECT_EQ(raw_exchange(kPort, kHealth),
            unavailable("Lirn local proxy service config is invalid."));
  // The second and third elements differ from those at the start and are accepted all the same.
  write_file(service, R"([1, "m", "l", 80, ")" + runtime.string() + "\"]");
  reply = raw_exchange(kPort, kHealth);
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
  // With secret "one" restored and the same challenge, the first proof comes back exactly.
  EXPECT_EQ(reply.substr(reply.find("\"proof\"")), first_proof);
  // None of the refusals above wrote to standard error; they were reported to the client alone.
  EXPECT_EQ(proxy.err(), "");
}

// At start-up the same kind of error is fatal: it goes to standard error with exit code 1, where a
// running proxy answers with 503.
TEST_F(ManagedProcess, StartUpNeedsAReadableServiceConfig) {
  ScopedTempDir dir;
  auto result = test::run_proxy({"serve-managed", "--config", (dir / "none.json").string()});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(
      result.err,
      "Could not read Lirn local proxy service config: No such file or directory (os error 2)\n");

  // Valid JSON, but an object and not the expected array.
  write_file(dir / "bad.json", R"({"version":1})");
  result = test::run_proxy({"serve-managed", "--config", (dir / "bad.json").string()});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "Lirn local proxy service config is invalid.\n");
}

TEST_F(ProgramEntry, UnknownCommandsAndFormsPrintTheUsage) {
  const std::string usage =
      "Usage: lirn-local-proxy serve --config <path>\n"
      "       lirn-local-proxy serve-managed --config <path>\n"
      "       lirn-local-proxy serve --bridge-port <port> --proxy-port <port> --proxy-secret "
      "<secret> "
      "[--tls-cert-pem <path> --tls-key-pem <path>]\n";
  // The first element spells out its type because the compiler cannot deduce one from nested
  // braces alone. The cases cover no command, wrong letter case, a missing value, surplus
  // arguments, an option of the other command and an unknown command.
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"SERVE", "--config", "x"},
                                               {"Serve"},
                                               {"serve-managed", "--config"},
                                               {"serve-managed", "--config", "a", "b"},
                                               {"serve-managed", "--bridge-port", "1"},
                                               {"health-json"}}) {
    const auto result = test::run_proxy(args);
    EXPECT_EQ(result.exit_code, 1) << ::testing::PrintToString(args);
    EXPECT_EQ(result.err, usage) << ::testing::PrintToString(args);
    // The usage goes to standard error, leaving standard output empty.
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
}  // namespace lirn::local_proxy
