/*
 * Drives url, serve, doctor and print-skill end to end and judges their exit codes, their output
 * and the files they leave. Where a test needs a bridge of a certain kind, a canned server plays
 * it, and a discovery record written by the test leads the program there. Such a bridge proves
 * itself with an HMAC of the request's nonce under the proxy secret, so record and reply must use
 * the same secret. Tests in which a bridge listens run through in_own_network_namespace, since the
 * program's own bridge is expected on the fixed port 9898.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "bin/lirn-bridge/lib/cli.h"
#include "bridge/records/discovery_record.h"
#include "bridge/setup/agent_skill.h"
#include "bridge/setup/cli_shim.h"
#include "bridge/setup/isolation.h"
#include "bridge/setup/loopback_http.h"
#include "bridge/setup/scoped_env.h"
#include "common/crypto/hmac.h"
#include "harness.h"

namespace lirn::bridge::cli {
namespace {

using namespace std::chrono_literals;
using lirn::bridge::test::in_own_network_namespace;
using test::BridgeHome;
using test::CannedServer;

// Both host forms are accepted, since which one is printed depends on how local links are set up.
// The newline is part of the pattern, and group 3 is the token.
const std::regex kLink(R"(http://(127\.0\.0\.1|lirn\.localhost):(\d+)/d/([A-Za-z0-9_-]+)\n)");

std::string token_of(const std::string& out) {
  std::smatch m;
  // regex_match wants the whole output to be one link, so any extra line gives the empty string. A
  // token has at least one character, so empty can only mean no match.
  return std::regex_match(out, m, kLink) ? m[3].str() : "";
}

TEST(UrlCommand, ColdStartPrintsOneLinkThroughAPipeAndTheLinkServes) {
  in_own_network_namespace([] {
    BridgeHome user;
    user.enable();
    // Read to the end through a pipe: the started helper must not hold it,
    // so the pipe ends while the helper still serves. The limit only bounds
    // a hang; a cold start's time is the benchmarks' business.
    auto first = user.run({"url", "'" + user.note.string() + "'", "|", "cat"}, {}, 60s, true);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_FALSE(user.helpers().empty()) << "no helper runs after the link was printed";
    const std::string token = token_of(first.out);
    ASSERT_FALSE(token.empty()) << first.out;

    // The first run named the note by its absolute path and this one by a relative path. Both must
    // lead to the same registration, and so to the same token.
    auto second = user.run({"url", "notes/a.md"});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(token_of(second.out), token);

    // The helper wrote this record when it came up. The port is taken from here because the
    // printed link may use another host form.
    auto record = read_discovery_record(discovery_record_path(user.app_data));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->owner.ownerKind, OwnerKind::backgroundHelper);
    auto page = setup::loopback_http_request(record->port, "GET", "/d/" + token, std::nullopt);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // The fixture's index.html has the plain title Lirn, so the longer title shows that the server
    // filled it in for this note.
    EXPECT_NE(page->body.find("<title>Lirn \u2014 a.md</title>"), std::string::npos) << page->body;
    // The page itself is only the browser app; the note's text comes from a separate request with
    // the same token.
    auto document =
        setup::loopback_http_request(record->port, "GET", "/api/docs/" + token, std::nullopt);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->status, 200);
    EXPECT_NE(document->body.find("Hello."), std::string::npos);

    // The link form is recorded in the settings.
    const std::string settings = lirn::test::read_file(user.app_data / "agent_bridge.json");
    EXPECT_NE(settings.find("Lirn no-port local links are not configured yet."), std::string::npos);
  });
}

TEST(ServeCommand, OneHelperPerDirectoryAndItEndsWhenTurnedOff) {
  in_own_network_namespace([] {
    BridgeHome user;
    user.enable();
    std::vector<std::string> env;
    // This run lasts until the helper exits, so it needs a thread of its own. Its expectations are
    // checked only after the switch is turned off further down.
    std::thread first([&] {
      // Bounds a hang only: a serving helper never ends of itself.
      auto result = user.run({"serve"}, {}, 180s);
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_EQ(result.out, "Agent Bridge is off; the Lirn Bridge helper exits.\n");
      EXPECT_NE(result.err.find("[lirn] bridge listening on http://127.0.0.1:9898\n"),
                std::string::npos);
      EXPECT_NE(result.err.find("Lirn Bridge helper is serving (owner of the loopback bridge).\n"),
                std::string::npos);
    });
    const auto discovery = discovery_record_path(user.app_data);
    // The discovery file is the sign that the helper is up. The wait gives up after 120 s, before
    // the 180 s limit of the run itself.
    for (auto until = std::chrono::steady_clock::now() + 120s;
         !std::filesystem::exists(discovery) && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(std::filesystem::exists(discovery));

    // Finding another helper in charge is no error: the second one says so and exits with 0.
    auto second = user.run({"serve"});
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_EQ(second.out, "Lirn Bridge helper is already running.\n");
    struct stat info {};
    ASSERT_EQ(::stat((user.app_data / "bridge-helper.lock").c_str(), &info), 0);
    // The lock file has to stay empty, so its mere presence says nothing about who holds it.
    EXPECT_EQ(info.st_size, 0);

    // Turned off, the helper ends (the run above fails if it keeps serving).
    user.enable(false);
    // Returns only when the helper has exited, so the check below sees what a finished helper
    // leaves behind.
    first.join();
    EXPECT_TRUE(std::filesystem::exists(discovery));  // left for the health probe to judge
  });
}

TEST(ServeCommand, WithoutTheBrowserAppItExitsCleanlyBeforeTheLock) {
  BridgeHome user;
  user.enable();
  // The asset directory itself stays; the missing index.html alone must stop the helper.
  std::filesystem::remove(user.assets / "index.html");
  auto result = user.run({"serve"});
  // Exit code 0, because a build without the browser app is a normal case. The cause goes to
  // standard error and the outcome to standard output.
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "Lirn Bridge asset directory is missing the browser app (index.html): " +
                            user.assets.string() + "\n");
  EXPECT_EQ(result.out,
            "Lirn Bridge helper: browser assets unavailable; exiting cleanly (the Lirn app serves "
            "links in this "
            "build).\n");
  EXPECT_FALSE(std::filesystem::exists(user.app_data / "bridge-helper.lock"));

  std::filesystem::create_directories(user.app_data);
  lirn::test::write_file(user.assets / "index.html", "x");
  user.enable(false);
  // With the assets back, the run gets further: the lock file is created even though the helper
  // then finds the bridge turned off and exits.
  auto off = user.run({"serve"});
  EXPECT_EQ(off.out, "Agent Bridge is off; the Lirn Bridge helper exits.\n");
  EXPECT_TRUE(std::filesystem::exists(user.app_data / "bridge-helper.lock"));
}

TEST(DoctorCommand, FreshHomeReportThenInstalledPieces) {
  BridgeHome user;
  const std::string data = user.app_data.string();
  // No discovery record exists in a fresh home, so the Discovery and Health lines both carry this
  // text.
  const std::string not_answering(kNotAnswering);
  auto fresh = user.run({"doctor"});
  EXPECT_EQ(fresh.exit_code, 0);
  // The report is compared whole, so a new, moved or reworded line has to be entered here as well.
  // Settings that do not exist count as disabled.
  EXPECT_EQ(
      fresh.out,
      "Lirn Agent Bridge Doctor\n"
      "App data: " +
          data +
          "\n"
          "Legacy app data: not found\n"
          "Settings: disabled\n"
          "Helper binary: " +
          test::kProgram.string() +
          "\n"
          "Discovery: " +
          not_answering +
          "\n"
          "Health: " +
          not_answering +
          "\n"
          "CLI shim: Lirn-managed fallback CLI shim is missing.\n"
          "CLI fallback: " +
          data +
          "/bin/lirn-bridge (Missing)\n"
          "CLI command: " +
          user.home.string() +
          "/.local/bin/lirn-bridge (Missing)\n"
          "CLI on PATH: no\n"
          "Lirn local links: DirectLoopback (Fallback)\n"
          "Lirn local links provider: DirectLoopback\n"
          "Lirn local links proxy: Unknown\n"
          "Lirn local links trust: Unknown\n"
          "Lirn local proxy artifact: NotDetected - Lirn local proxy override is unavailable.\n"
          "Lirn local route owner: NotDetected - Lirn local proxy override is unavailable.\n"
          "Lirn local trust material: NotDetected - Lirn local HTTPS certificate material is not "
          "prepared.\n");

  // Install the shims the way setup does, with a legacy path on record.
  {
    // The shims are installed by code running inside the test process, which reads that process's
    // environment and not the one kept for runs. HOME is therefore pointed at the temporary home
    // for this block.
    lirn::bridge::test::ScopedEnv env;
    env.set("HOME", user.home.string()).unset("USERPROFILE").unset("LIRN_BRIDGE_CLI_INSTALL_DIR");
    ASSERT_TRUE(setup::install_cli_shims(user.app_data, test::kProgram));
  }
  std::string settings = test::settings_with_enabled(true);
  // 34 is the length of the searched piece, from the quote before cliShim to its closing brace.
  // The new path differs from where the shims were just installed, which is why doctor calls it
  // stale while the shims themselves are current.
  settings.replace(
      settings.find(R"("cliShim":{"state":"notInstalled"})"), 34,
      R"("cliShim":{"state":"installed","path":"/x/com.tamsen.lirn/bin/lirn-bridge"})");
  lirn::test::write_file(user.app_data / "agent_bridge.json", settings);
  // This PATH replaces the default entry. With the shim's directory on it, the report changes from
  // no to yes.
  auto installed = user.run({"doctor"}, {"PATH=/usr/bin:" + user.home.string() + "/.local/bin"});
  EXPECT_EQ(installed.exit_code, 0);
  EXPECT_NE(installed.out.find("\nSettings: enabled\n"), std::string::npos) << installed.out;
  EXPECT_NE(installed.out.find("\nCLI shim: Installed\n"), std::string::npos);
  EXPECT_NE(installed.out.find("\nCLI fallback: " + data + "/bin/lirn-bridge (Current)\n"),
            std::string::npos);
  EXPECT_NE(installed.out.find("/.local/bin/lirn-bridge (Current)\nCLI on PATH: yes\n"),
            std::string::npos);
  EXPECT_NE(installed.out.find("\nRecorded CLI path: /x/com.tamsen.lirn/bin/lirn-bridge (stale)\n"),
            std::string::npos);

  // The array is cut off and cannot be parsed. Doctor still prints its report, treats the bridge
  // as disabled and names the issue.
  lirn::test::write_file(user.app_data / "agent_bridge.json", "[1, 2");
  auto malformed = user.run({"doctor"});
  EXPECT_NE(malformed.out.find("\nSettings: disabled\nSettings issue: Malformed\n"),
            std::string::npos);
}

TEST(PrintSkillCommand, NamesTheFallbackShimElseTheProgram) {
  BridgeHome user;
  auto plain = user.run({"print-skill"});
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_EQ(plain.out, setup::render_agent_skill_text(test::kProgram) + "\n");
  // Only the shim file is written, with no entry in the settings: the file alone is enough to
  // change the path in the skill text.
  const auto shim = setup::fallback_cli_shim_path(user.app_data);
  ASSERT_TRUE(setup::write_cli_shim(shim, test::kProgram));
  EXPECT_EQ(user.run({"print-skill"}).out, setup::render_agent_skill_text(shim) + "\n");
}

// A discovery file that names a process which answers the health check
// without proving the record's proxy secret.
TEST(UrlCommand, NeverRegistersWithAnUnprovenBridge) {
  in_own_network_namespace([] {
    BridgeHome user;
    user.enable();
    // Filled in once the server has its port. The responder holds a reference and so uses the
    // later value; the record that leads the program to this port is written only after that.
    std::uint16_t port = 0;
    CannedServer impostor(0, [&](const std::string&) {
      // The reply is well formed, with the expected port, process and build, and lacks only the
      // proof field.
      return fmt::format(
          "HTTP/1.1 200 OK\r\n\r\n{{\"status\":\"ok\",\"version\":1,\"port\":{},\"processId\":1,"
          "\"owner\":{{\"ownerKind\":\"backgroundHelper\",\"ownerLabel\":\"x\",\"buildVersion\":"
          "\"0.2.10\"}}}}",
          port);
    });
    port = impostor.port();
    auto record = new_discovery_record(impostor.port(), "reg-secret", "proxy-secret", 1, {});
    // The same build as in the reply, so that a difference in build cannot be the reason for
    // passing this bridge over.
    record.owner.buildVersion = "0.2.10";
    record.processId = 1;  // not this test process, which holds the port
    ASSERT_TRUE(write_discovery_record(record, discovery_record_path(user.app_data)));
    auto result = user.run({"url", "notes/a.md"});
    // The command still succeeds: it turns away from the impostor, and the link it prints comes
    // from port 9898.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("http://127.0.0.1:9898/d/")) << result.out;
    for (const auto& request : impostor.requests()) {
      // The registration secret must not reach a process that has not proved itself, so the
      // impostor may see nothing but health checks.
      EXPECT_EQ(request.find("reg-secret"), std::string::npos);
      EXPECT_TRUE(request.starts_with("GET /health?nonce=")) << request;
    }
  });
}

// The desktop program of another build serves (and proves itself): it is not
// ended, and url gives up after 5 s with the stale text.
TEST(UrlCommand, StaleDesktopBridgeIsLeftAndReported) {
  in_own_network_namespace([] {
    BridgeHome user;
    user.enable();
    std::uint16_t port = 0;
    CannedServer desktop(0, [&](const std::string& request) {
      std::smatch m;
      // Group 1 is the nonce the program has just sent. The match points into the request text,
      // which lives until the responder returns.
      std::regex_search(request, m, std::regex("nonce=([A-Za-z0-9_-]+)"));
      return fmt::format(
          "HTTP/1.1 200 "
          "OK\r\n\r\n{{\"status\":\"ok\",\"version\":1,\"port\":{},\"processId\":1,\"proof\":\"{}"
          "\","
          "\"owner\":{{\"ownerKind\":\"app\",\"ownerLabel\":\"Lirn "
          "app\",\"buildVersion\":\"0.2.9\"}}}}",
          port, crypto::hmac_sha256_hex("proxy-secret", m[1].str()));
    });
    port = desktop.port();
    // The proof will be right and the build 0.2.9 is not the current one, so this bridge is
    // genuine but stale. Its owner kind, app, is what sets it apart from the helper that a later
    // test expects to be replaced.
    BridgeRuntimeMetadata owner{OwnerKind::app, "Lirn app", "0.2.9"};
    ASSERT_TRUE(
        write_discovery_record(new_discovery_record(port, "reg-secret", "proxy-secret", 1, owner),
                               discovery_record_path(user.app_data)));
    auto result = user.run({"url", "notes/a.md"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              "Lirn Bridge helper is stale: App 0.2.9. Starting the current helper.\n"
              "Run `lirn-bridge doctor` for diagnostics.\n");
    // Only a lower bound is checked: the program must not give up at once, as the desktop program
    // might still go away.
    EXPECT_GE(result.took, 5s);
  });
}

// A proven bridge of this build whose registration replies vary.
TEST(UrlCommand, RegistrationReplies) {
  in_own_network_namespace([] {
    BridgeHome user;
    user.enable();
    std::uint16_t port = 0;
    std::string register_reply;
    CannedServer bridge(0, [&](const std::string& request) -> std::string {
      // Registrations get the reply of the current case; other requests are taken for health
      // checks and answered with a valid proof.
      if (request.starts_with("POST /api/register ")) return register_reply;
      std::smatch m;
      std::regex_search(request, m, std::regex("nonce=([A-Za-z0-9_-]+)"));
      return fmt::format(
          "HTTP/1.1 200 "
          "OK\r\n\r\n{{\"status\":\"ok\",\"version\":1,\"port\":{},\"processId\":1,\"proof\":\"{}"
          "\","
          "\"owner\":{{\"ownerKind\":\"app\",\"ownerLabel\":\"Lirn "
          "app\",\"buildVersion\":\"0.2.10\"}}}}",
          port, crypto::hmac_sha256_hex("proxy-secret", m[1].str()));
    });
    port = bridge.port();
    ASSERT_TRUE(
        write_discovery_record(new_discovery_record(port, "reg-secret", "proxy-secret", 1, {}),
                               discovery_record_path(user.app_data)));
    // A link on this bridge's own port, the only kind of link the cases accept.
    const std::string own = fmt::format("http://127.0.0.1:{}/d/tok", port);
    const std::string ok = "HTTP/1.1 200 OK\r\n\r\n";
    struct Case {
      std::string reply;
      int exit_code;
      std::string text;
    };
    // Status 200 is not enough. The fifth reply lacks only displayName and is refused, and the
    // last is complete but points to another host. The refusals by status have a body of {}, so
    // their texts follow from the status alone.
    const std::vector<Case> cases{
        {ok + R"({"url":")" + own + R"(","token":"tok","displayName":"a.md"})", 0, own},
        {"HTTP/1.1 400 Bad\r\n\r\n{}", 1,
         "Lirn Bridge rejected this path. Only local Markdown files are supported."},
        {"HTTP/1.1 403 No\r\n\r\n{}", 1,
         "Lirn Bridge discovery is stale. Run `lirn-bridge doctor` or repair Agent Bridge in "
         "Lirn."},
        {"HTTP/1.1 500 No\r\n\r\n{}", 1, "Lirn Bridge registration failed with HTTP 500"},
        {ok + R"({"url":")" + own + R"(","token":"tok"})", 1,
         "Lirn Bridge registration response was invalid"},
        // A reply that sends the user elsewhere is not printed.
        {ok + R"({"url":"http://example.com/d/tok","token":"tok","displayName":"a.md"})", 1,
         "Lirn Bridge registration response was invalid"},
    };
    for (const auto& c : cases) {
      // The server thread reads this string, so it may be changed only between runs, while no
      // request is under way.
      register_reply = c.reply;
      auto result = user.run({"url", "notes/a.md"});
      EXPECT_EQ(result.exit_code, c.exit_code) << c.reply;
      // A link goes to standard output and a failure to standard error, each as one full line.
      EXPECT_EQ(c.exit_code == 0 ? result.out : result.err, c.text + "\n") << c.reply;
    }
    const auto requests = bridge.requests();
    ASSERT_FALSE(requests.empty());
    // Registration follows the health check, so the last request is the final case's registration.
    // Adding 4 skips the blank line in front of the body.
    const std::string body = requests.back().substr(requests.back().find("\r\n\r\n") + 4);
    // The path is sent in absolute form although the command was given notes/a.md.
    EXPECT_EQ(body,
              R"({"path":")" + user.note.string() + R"(","registrationSecret":"reg-secret"})");
  });
}

// A background helper of another build is ended and the current one started.
TEST(UrlCommand, ReplacesAHelperOfAnotherBuild) {
  in_own_network_namespace([] {
    BridgeHome user;
    user.enable();
    // Stands in for the old helper's process; its "bridge" answers while it lives.
    const pid_t old_helper = ::fork();
    // The child only waits for a signal. It leaves through _exit, so it runs none of the test
    // process's exit handlers.
    if (old_helper == 0) {
      ::pause();
      ::_exit(0);
    }
    // Shared by the server thread, which sets it, and the test, which reads it at the end.
    std::atomic<bool> ended{false};
    std::uint16_t port = 0;
    CannedServer old_bridge(0, [&](const std::string& request) -> std::string {
      int status = 0;
      // With WNOHANG, waitpid returns the pid once the child is dead and reaps it in the same
      // call. A later call would return -1, so the flag has to remember the death. From then on
      // the empty reply just closes the connection, as if the bridge had gone with its process.
      if (ended || ::waitpid(old_helper, &status, WNOHANG) == old_helper) {
        ended = true;
        return "";
      }
      std::smatch m;
      std::regex_search(request, m, std::regex("nonce=([A-Za-z0-9_-]+)"));
      return fmt::format(
          "HTTP/1.1 200 "
          "OK\r\n\r\n{{\"status\":\"ok\",\"version\":1,\"port\":{},\"processId\":{},\"proof\":\"{}"
          "\","
          "\"owner\":{{\"ownerKind\":\"backgroundHelper\",\"ownerLabel\":\"Lirn background "
          "bridge\","
          "\"buildVersion\":\"0.2.9\"}}}}",
          port, old_helper, crypto::hmac_sha256_hex("proxy-secret", m[1].str()));
    });
    port = old_bridge.port();
    BridgeRuntimeMetadata owner{OwnerKind::backgroundHelper, "Lirn background bridge", "0.2.9"};
    auto record = new_discovery_record(port, "reg-secret", "proxy-secret", 1, owner);
    // Record and reply both name the child, as that is the process the program is expected to end.
    record.processId = static_cast<std::uint32_t>(old_helper);
    ASSERT_TRUE(write_discovery_record(record, discovery_record_path(user.app_data)));

    auto result = user.run({"url", "notes/a.md"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Port 9898 shows that the link comes from the new helper; the old bridge listens on a port
    // the kernel chose.
    EXPECT_TRUE(result.out.starts_with("http://127.0.0.1:9898/d/")) << result.out;
    int status = 0;
    ::waitpid(old_helper, &status, WNOHANG);
    // Either the responder has already reaped the child, or the wait above collected its status,
    // which must then show SIGKILL. The status starts at 0, which does not count as death by a
    // signal, so a child still alive fails the check.
    EXPECT_TRUE(ended || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL));
    // The new helper must have replaced the record, or later commands would still be led to the
    // old bridge.
    auto now = read_discovery_record(discovery_record_path(user.app_data));
    ASSERT_TRUE(now);
    EXPECT_EQ(now->owner.buildVersion, "0.2.10");
    ::kill(old_helper, SIGKILL);
    ::waitpid(old_helper, &status, 0);
  });
}

}  // namespace
}  // namespace lirn::bridge::cli
