/*
 * Runs the bridge as real child processes and drives it over loopback sockets, to check who owns
 * the port and the discovery file through start, fallback, adoption and stop. A Workspace supplies
 * the files and starts the testhost; a test waits for its ready line, reads the discovery record
 * for port and secrets, and then talks HTTP to it. The bodies run in a network namespace of their
 * own because they assert fixed port numbers such as 9898. The last test also uses BridgeOwnership
 * in process, beside a bridge in another process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <thread>

#include "bridge/bridge_test_client.h"
#include "bridge/http/standalone_runtime.h"
#include "bridge/records/discovery_record.h"
#include "bridge/records/link_ports.h"
#include "bridge/setup/bridge_ownership.h"
#include "bridge/setup/health_probe.h"
#include "bridge/setup/listeners.h"
#include "common/crypto/hmac.h"
#include "isolation.h"

namespace lirn::bridge::setup {
namespace {

using namespace std::chrono_literals;
using lirn::bridge::test::ChildProcess;
using lirn::bridge::test::http_exchange;
using lirn::bridge::test::in_own_network_namespace;
using lirn::bridge::test::wait_until_server_read;
using lirn::bridge::test::WireConnection;

// Path of the testhost program, set by the build through a macro.
const std::filesystem::path kTesthost = LIRN_TESTHOST_PATH;

// Finds the first occurrence of the key at any depth and returns a string without its quotes, or a
// bare value up to the next comma or brace: {"port":9898} gives 9898. An empty string still
// matches the second group, so it comes back empty and not as the marker for a missing key.
// Escapes are not decoded, so a value with an escaped quote would be cut there.
std::string json_field(const std::string& json, const std::string& key) {
  std::smatch m;
  std::regex pattern("\"" + key + "\":(\"([^\"]*)\"|([^,}]*))");
  if (!std::regex_search(json, m, pattern)) return "<missing>";
  return m[2].matched ? m[2].str() : m[3].str();
}

// A temp directory with app data, a small front end and a note.
struct Workspace {
  // Must stay the first member: data and web are built from it, and members are initialised in the
  // order of their declaration.
  lirn::test::ScopedTempDir dir;
  std::filesystem::path data = dir / "data";
  std::filesystem::path web = dir / "web";
  Workspace() {
    lirn::test::write_file(web / "index.html", "<html><title>Lirn</title></html>");
    lirn::test::write_file(web / "assets" / "app-1.js", "js");
    // Lies beside the web folder, so that a request which climbs out of it would have something to
    // find.
    lirn::test::write_file(dir / "secret.md", "secret");
    lirn::test::write_file(dir / "notes" / "note.md", "# note");
  }
  std::filesystem::path discovery() const { return discovery_record_path(data); }

  // The extra arguments go last, and the testhost lets a later value replace an earlier one, so a
  // test can override the defaults given here. Two hosts started from one Workspace share the data
  // directory and with it the discovery file.
  std::unique_ptr<ChildProcess> start(const std::string& name, std::vector<std::string> extra = {},
                                      const std::filesystem::path& program = kTesthost) const {
    std::vector<std::string> args{"--app-data", data.string(),   "--assets",
                                  web.string(), "--interval-ms", "300"};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<ChildProcess>(program, args, dir.path(), name);
  }
};

// Skips the six characters of "ready " and parses the rest. Without a line it records a failure
// and returns 0, which then fails the caller's comparison with a real port. ASSERT cannot be used
// here because the function returns a value.
std::uint16_t ready_port(const ChildProcess& host) {
  std::string line = host.wait_for_line("ready ", 20s);
  EXPECT_FALSE(line.empty()) << "no ready line; stderr:\n" << host.err();
  return line.empty() ? 0 : static_cast<std::uint16_t>(std::stoi(line.substr(6)));
}

// Any failure to connect counts as a refusal, so the result is true both before a listener exists
// and after it has closed.
bool port_refused(std::uint16_t port, bool ipv6 = false) {
  WireConnection c(port, ipv6);
  return !c.connected();
}

// Polls for up to 5 s: a stop closes the listeners on the server's own time.
bool comes_to_refuse(std::uint16_t port) {
  for (int i = 0; i < 500; ++i) {
    if (port_refused(port)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The child exits at once and is reaped, since an unreaped one would remain as a zombie and its
// pid would still exist. It leaves through _exit so that it does not run the exit handlers or
// flush the output buffers it shares with the test program.
std::uint32_t dead_pid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return static_cast<std::uint32_t>(pid);
}

// Writes a well-formed record that names a dead process as a background helper. The repeated
// digits make its secrets easy to tell from those of a real run. A failed ASSERT in here leaves
// this helper, not the calling test.
void write_stale_record(const Workspace& w, std::uint16_t port) {
  auto record = new_discovery_record(port, std::string(64, '1'), std::string(64, '2'), 1,
                                     background_helper_owner());
  record.processId = dead_pid();
  ASSERT_TRUE(write_discovery_record(record, w.discovery()));
}

TEST(BridgeOwnershipProcess, ServesTheDocumentApiOnThePreferredPort) {
  in_own_network_namespace([] {
    Workspace w;
    auto host = w.start("host");
    ASSERT_EQ(ready_port(*host), 9898);
    auto record = read_discovery_record(w.discovery());
    ASSERT_TRUE(record);
    struct stat st {};
    ::stat(w.discovery().c_str(), &st);
    // The file holds both secrets, so only its owner may read or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(record->processId, static_cast<std::uint32_t>(host->pid()));
    EXPECT_EQ(record->port, 9898);
    EXPECT_TRUE(std::regex_match(record->registrationSecret, std::regex("[0-9a-f]{64}")));
    EXPECT_NE(record->registrationSecret, record->proxySecret);
    EXPECT_NE(host->err().find("[lirn] bridge listening on http://127.0.0.1:9898\n"),
              std::string::npos);
    EXPECT_NE(host->err().find("[lirn] bridge listening on http://[::1]:9898\n"),
              std::string::npos);

    // Health on both addresses; HEAD carries the same headers and no body.
    auto v6 = http_exchange(9898, "GET", "/health?nonce=abc", {}, {}, true);
    ASSERT_TRUE(v6);
    // The proof is an HMAC of the caller's nonce under the proxy secret, which shows that the
    // server knows the secret without sending it.
    EXPECT_EQ(json_field(v6->body, "proof"), crypto::hmac_sha256_hex(record->proxySecret, "abc"));
    auto head = http_exchange(9898, "HEAD", "/health");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(head->body.empty());
    EXPECT_EQ(head->header("referrer-policy"), "no-referrer");
    // A nonzero length with an empty body: the header describes what a GET would have returned.
    EXPECT_NE(head->header("content-length"), "0");

    const std::string json = "Content-Type: application/json\r\n";
    const std::string note = (w.dir / "notes" / "note.md").string();
    auto wrong = http_exchange(9898, "POST", "/api/register",
                               R"({"registrationSecret":"nope","path":")" + note + R"("})", json);
    EXPECT_EQ(wrong->status, 403);
    // A wrong secret gives 403, while leaving the field out makes the request malformed and gives
    // 422.
    auto missing =
        http_exchange(9898, "POST", "/api/register", R"({"path":")" + note + R"("})", json);
    EXPECT_EQ(missing->status, 422);

    // Registered over ::1, the link still names 127.0.0.1.
    auto registered = http_exchange(9898, "POST", "/api/register",
                                    R"({"registrationSecret":")" + record->registrationSecret +
                                        R"(","path":")" + note + R"("})",
                                    json, true);
    ASSERT_EQ(registered->status, 200) << registered->body;
    const std::string token = json_field(registered->body, "token");
    EXPECT_EQ(json_field(registered->body, "url"), "http://127.0.0.1:9898/d/" + token);

    auto doc = http_exchange(9898, "GET", "/api/docs/" + token);
    ASSERT_EQ(doc->status, 200);
    EXPECT_EQ(json_field(doc->body, "content"), "# note");
    // The hash is placed between quotes and the mtime without them, because the server sends the
    // mtime as a bare value. The content is inserted unescaped, so it must not contain quotes or
    // backslashes.
    auto put = [&](const std::string& content, const std::string& hash, const std::string& mtime) {
      return http_exchange(9898, "PUT", "/api/docs/" + token,
                           R"({"content":")" + content + R"(","expectedHash":")" + hash +
                               R"(","expectedMtime":)" + mtime + "}",
                           json);
    };
    auto first = put("edited", json_field(doc->body, "hash"), json_field(doc->body, "mtime"));
    ASSERT_EQ(first->status, 200) << first->body;
    // Repeats the hash and mtime from before the first write. That write changed both the file and
    // its hash, so this one is a conflict, and the reply embeds the state returned by the first
    // write under "current".
    auto stale = put("again", json_field(doc->body, "hash"), json_field(doc->body, "mtime"));
    EXPECT_EQ(stale->status, 409);
    EXPECT_EQ(
        stale->body,
        R"({"error":"stale-write","message":"registered file changed before this write","current":)" +
            first->body + "}");

    auto page = http_exchange(9898, "GET", "/d/" + token);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<title>Lirn \xE2\x80\x94 note.md</title>"), std::string::npos);
    // Covers plain, percent-encoded and backslash climbs and an encoded NUL. The last target would
    // resolve to a file that exists, yet it is refused for its form; the plain request after the
    // loop shows that the same file is served.
    for (const char* target :
         {"/assets/../secret.md", "/assets/..%2F..%2Fsecret.md", "/assets/a%5c..%5csecret.md",
          "/assets/app-1.js%00.png", "/assets/x/../app-1.js"}) {
      auto r = http_exchange(9898, "GET", target);
      ASSERT_TRUE(r) << target;
      EXPECT_EQ(r->status, 404) << target;
      EXPECT_TRUE(r->body.empty()) << target;
    }
    EXPECT_EQ(http_exchange(9898, "GET", "/assets/app-1.js")->body, "js");

    // The testhost exits with 0 after its drain, so by the time the status is here the record and
    // both listeners must be gone.
    EXPECT_EQ(WEXITSTATUS(host->kill(SIGTERM)), 0);
    EXPECT_FALSE(std::filesystem::exists(w.discovery()));
    EXPECT_TRUE(port_refused(9898));
    EXPECT_TRUE(port_refused(9898, true));
  });
}

TEST(BridgeOwnershipProcess, ASlowPutInFlightAtStopStillGetsItsReply) {
  in_own_network_namespace([] {
    Workspace w;
    auto host = w.start("host");
    ASSERT_EQ(ready_port(*host), 9898);
    auto record = read_discovery_record(w.discovery());
    ASSERT_TRUE(record);
    const std::string json = "Content-Type: application/json\r\n";
    auto registered =
        http_exchange(9898, "POST", "/api/register",
                      R"({"registrationSecret":")" + record->registrationSecret + R"(","path":")" +
                          (w.dir / "notes" / "note.md").string() + R"("})",
                      json);
    const std::string token = json_field(registered->body, "token");
    auto doc = http_exchange(9898, "GET", "/api/docs/" + token);
    const std::string body = R"({"content":"late","expectedHash":")" +
                             json_field(doc->body, "hash") + R"(","expectedMtime":)" +
                             json_field(doc->body, "mtime") + "}";

    WireConnection slow(9898);
    // Announces the full length but sends only the first five characters of the body, {"con, so
    // the server has to keep waiting for the rest.
    slow.send("PUT /api/docs/" + token + " HTTP/1.1\r\nHost: 127.0.0.1:9898\r\n" + json +
              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 5));
    // Without this wait the signal could arrive before the server has seen the request, and the
    // test would no longer cover a request in flight.
    ASSERT_TRUE(wait_until_server_read(slow));  // the request is in flight
    ::kill(host->pid(), SIGTERM);
    EXPECT_TRUE(comes_to_refuse(9898));  // no new connections while draining
    slow.send(body.substr(5));
    auto reply = slow.read_response();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200) << reply->body;
    EXPECT_EQ(lirn::test::read_file(w.dir / "notes" / "note.md"), "late");
    // Well below the testhost's own drain limit of 30 seconds, so a pass means that the drain
    // ended by itself.
    EXPECT_TRUE(host->exited_within(10s));
  });
}

TEST(BridgeOwnershipProcess, FallsBackFromASquatterAndTakesThePortBack) {
  in_own_network_namespace([] {
    Workspace w;
    // Holds the preferred port before the host starts, which makes it move on to 9899.
    auto squatter = bind_listener("127.0.0.1", 9898);
    ASSERT_TRUE(squatter);
    auto host = w.start("host");
    ASSERT_EQ(ready_port(*host), 9899);
    auto before = read_discovery_record(w.discovery());
    ASSERT_TRUE(before);
    EXPECT_EQ(before->port, 9899);
    auto ports = read_link_ports_file(w.data / std::string(kLinkPortsFileName));
    ASSERT_TRUE(ports);
    ASSERT_FALSE(ports->ports.empty());
    EXPECT_EQ(ports->ports[0].port, 9899);

    *squatter = Listener();
    // Replacing the listener with an empty one has freed 9898 while the host is still running on
    // 9899.
    std::string line = host->wait_for_log("[lirn] bridge took back its port 9898", 10s);
    EXPECT_FALSE(line.empty()) << host->err();
    auto after = read_discovery_record(w.discovery());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->port, 9898);
    // The move changes the port but keeps both secrets and the process.
    EXPECT_EQ(after->registrationSecret, before->registrationSecret);
    EXPECT_EQ(after->proxySecret, before->proxySecret);
    EXPECT_EQ(after->processId, before->processId);
    // The old port goes on answering after the move, so links handed out with 9899 still work.
    // Each listener reports the port on which it was asked.
    EXPECT_EQ(json_field(http_exchange(9898, "GET", "/health")->body, "port"), "9898");
    EXPECT_EQ(json_field(http_exchange(9899, "GET", "/health")->body, "port"), "9899");
  });
}

TEST(BridgeOwnershipProcess, AllPortsBusyGivesASystemChosenPortThatIsNotRecorded) {
  in_own_network_namespace([] {
    Workspace w;
    std::vector<Listener> squatters;
    // Eleven ports, 9898 to 9908, are held until the test ends, because the vector owns the
    // listeners.
    for (std::uint16_t port = 9898; port <= 9908; ++port) {
      auto l = bind_listener("127.0.0.1", port);
      ASSERT_TRUE(l);
      squatters.push_back(std::move(*l));
    }
    auto host = w.start("host");
    std::uint16_t port = ready_port(*host);
    EXPECT_TRUE(port < 9898 || port > 9908) << port;
    auto ports = read_link_ports_file(w.data / std::string(kLinkPortsFileName));
    // The file may be absent. If it exists, it must not list the port the system chose, which
    // another start is unlikely to get again.
    if (ports) {
      for (const auto& p : ports->ports) EXPECT_NE(p.port, port);
    }
    EXPECT_EQ(http_exchange(port, "GET", "/health")->status, 200);
  });
}

TEST(BridgeOwnershipProcess, AStaleRecordOfADeadHelperIsReplaced) {
  in_own_network_namespace([] {
    Workspace w;
    write_stale_record(w, 9898);
    auto host = w.start("host");
    ASSERT_EQ(ready_port(*host), 9898);
    auto record = read_discovery_record(w.discovery());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->processId, static_cast<std::uint32_t>(host->pid()));
    // The stale record named a background helper; this host was started without --owner helper, so
    // the new one names the app.
    EXPECT_EQ(record->owner.ownerKind, OwnerKind::app);
    EXPECT_NE(record->registrationSecret, std::string(64, '1'));

    // The keyed probe passes only with this run's proxy secret.
    EXPECT_TRUE(probe_bridge_health(*record));
    DiscoveryRecord other = *record;
    // A real secret of this run but the wrong one, so the probe has a well-formed key that does
    // not match.
    other.proxySecret = record->registrationSecret;
    EXPECT_FALSE(probe_bridge_health(other));
    // ...but the process that listens on the port still vouches for its record.
    EXPECT_TRUE(discovery_record_serves(other));
    other.processId = dead_pid();
    EXPECT_FALSE(discovery_record_serves(other));
  });
}

TEST(BridgeOwnershipProcess, AnOrphanedHelperOfThisInstallIsEndedAndOnlyThat) {
  in_own_network_namespace([] {
    Workspace w;
    const auto bin = w.dir / "bin";
    const auto elsewhere = w.dir / "elsewhere";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(elsewhere);
    // The same program under different names and folders, so the outcome can depend only on where
    // a process was started from and what it is called.
    std::filesystem::copy_file(kTesthost, bin / "lirn-bridge");
    std::filesystem::copy_file(kTesthost, bin / "lirn-bridge-testhost");
    std::filesystem::copy_file(kTesthost, elsewhere / "lirn-bridge");

    // A helper of another installation is left alone: the start falls back.
    auto stranger = w.start("stranger", {"--owner", "helper"}, elsewhere / "lirn-bridge");
    ASSERT_EQ(ready_port(*stranger), 9898);
    // Overwrites the record the stranger wrote for itself. The file now names a dead process while
    // the stranger still holds 9898.
    write_stale_record(w, 9898);
    {
      auto host = w.start("host1", {}, bin / "lirn-bridge-testhost");
      std::uint16_t port = ready_port(*host);
      EXPECT_TRUE(port >= 9899 && port <= 9908) << port;
      // A short wait, since it has to run out in full when the stranger is rightly left running.
      EXPECT_FALSE(stranger->exited_within(100ms));
      host->kill(SIGTERM);
    }
    // Frees 9898 for the second half of the test, without giving the stranger a chance to clean
    // up.
    stranger->kill(SIGKILL);

    // Our own helper, no longer named by the discovery file, is ended.
    auto orphan = w.start("orphan", {"--owner", "helper"}, bin / "lirn-bridge");
    ASSERT_EQ(ready_port(*orphan), 9898);
    const pid_t orphan_pid = orphan->pid();
    // Again hides the running helper from the discovery file, so it has to be found through the
    // port it holds.
    write_stale_record(w, 9898);
    auto host = w.start("host2", {}, bin / "lirn-bridge-testhost");
    EXPECT_EQ(ready_port(*host), 9898);
    EXPECT_TRUE(orphan->exited_within(5s));
    EXPECT_NE(host->err().find("[lirn] ending an orphaned bridge helper (pid " +
                               std::to_string(orphan_pid) + ") on port 9898\n"),
              std::string::npos)
        << host->err();
  });
}

TEST(BridgeOwnershipProcess, AHealthyBridgeOnAnotherPortIsAdopted) {
  in_own_network_namespace([] {
    Workspace w;
    // The second host is given no port and would prefer 9898. Both share one data directory, so it
    // can find the first through the discovery record on 9903.
    auto first = w.start("first", {"--preferred-port", "9903"});
    ASSERT_EQ(ready_port(*first), 9903);
    auto second = w.start("second");
    EXPECT_FALSE(second->wait_for_line("external", 20s).empty()) << second->err();
    EXPECT_TRUE(port_refused(9898));

    // In process: the slot becomes external, registers nothing, and its stop
    // leaves the other process's discovery file alone.
    http::StandaloneRuntime runtime;
    // The callback supplies the start context and captures by reference, so the workspace and the
    // runtime must outlive the ownership object. No assets and no launcher are given, as this test
    // does not need them.
    BridgeOwnership ownership([&]() -> std::expected<BridgeStartContext, BridgeStartError> {
      return BridgeStartContext{
          w.data, BridgeConfig{}, nullptr, in_app_bridge_owner(), runtime.executors(), {}};
    });
    auto ensured = ownership.ensure();
    ASSERT_TRUE(ensured);
    // False means that the call succeeded but another process serves the bridge.
    EXPECT_FALSE(*ensured);
    auto registered =
        ownership.register_document((w.dir / "notes" / "note.md").string(), std::nullopt);
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error(), "Lirn Bridge is not running here. Open Lirn and try again.");
    ownership.stop();
    EXPECT_TRUE(std::filesystem::exists(w.discovery()));

    // Once the other bridge is gone, the next ensure serves here.
    first->kill(SIGTERM);
    // The killed bridge has left port and record behind, so the same object can change from
    // external to serving without being rebuilt.
    ensured = ownership.ensure();
    ASSERT_TRUE(ensured) << ensured.error();
    EXPECT_TRUE(*ensured);
    ASSERT_NE(ownership.running(), nullptr);
    EXPECT_EQ(ownership.running()->port(), 9898);
    auto url = ownership.register_document((w.dir / "notes" / "note.md").string(), std::nullopt);
    ASSERT_TRUE(url) << url.error();
    EXPECT_TRUE(url->starts_with("http://127.0.0.1:9898/d/"));
    ownership.stop();
    // Stopping only begins the shutdown; the checks on the file and the port follow once the drain
    // has ended.
    EXPECT_TRUE(ownership.wait_drained(5s));
    EXPECT_FALSE(std::filesystem::exists(w.discovery()));
    EXPECT_TRUE(port_refused(9898));
  });
}

}  // namespace
}  // namespace lirn::bridge::setup
