/*
 * Exercises making a link for a document, from the JSON sent to the bridge up to a URL served by a
 * bridge that really runs. Link creation first judges the path, then the settings, and then
 * registers, starting the bridge if none answers. Refusals come back as result states, while an
 * unavailable settings directory is an error. Registration finds the port and secret through the
 * discovery record on disk, which is how one test provokes a rejection.
 */
#include "bridge/setup/agent_link.h"

#include <gtest/gtest.h>

#include "bridge/http/asset_source.h"
#include "bridge/http/standalone_runtime.h"
#include "bridge/records/discovery_record.h"
#include "isolation.h"
#include "support/temp_dir.h"

namespace lirn::bridge::setup {
namespace {

using lirn::bridge::test::in_own_network_namespace;
using lirn::test::write_file;

// Settings with the bridge enabled and no updatedAt member, so finding that key later proves that
// creating the link saved the file.
constexpr const char* kSettingsOn =
    R"({"version":1,"enabled":true,"startAtLogin":false,"backgroundHelperMigrated":false,"onboardingSeen":false,)"
    R"("loginItem":{"state":"notInstalled"},"cliShim":{"state":"notInstalled"},)"
    R"("localLinks":{"state":"fallback","selectedMode":"directLoopback","provider":"directLoopback","proxy":"unknown","trust":"unknown"},)"
    R"("localProxy":{"state":"notInstalled"},"localTrust":{"state":"notInstalled"},"prettyUrl":{"state":"notInstalled"},"clients":[]})";

// The start callback captures this and uses the paths and the runtime. Keeping bridge last means
// it is destroyed before them, and the fixture must not be moved. The launcher reports success
// without opening anything.
struct LinkFixture {
  lirn::test::ScopedTempDir tmp;
  std::filesystem::path data = tmp / "data";
  std::filesystem::path note = tmp / "notes/a.md";
  http::StandaloneRuntime runtime;
  BridgeOwnership bridge{[this]() -> std::expected<BridgeStartContext, BridgeStartError> {
    return BridgeStartContext{
        .app_data_dir = data,
        .config = BridgeConfig{},
        .assets = std::make_shared<http::DirectoryAssetSource>(tmp / "assets"),
        .owner = in_app_bridge_owner(),
        .executors = runtime.executors(),
        .launcher = [](const std::string&) -> std::expected<void, std::string> { return {}; },
    };
  }};
  LinkFixture() {
    write_file(note, "# A\n");
    write_file(tmp / "assets/index.html", "<html>");
  }
};

TEST(AgentLink, RequestBodyHasSortedKeys) {
  EXPECT_EQ(register_request_body("/n/a.md", std::nullopt, "s"),
            R"({"path":"/n/a.md","registrationSecret":"s"})");
  // The byte FF is not valid UTF-8 and is sent as U+FFFD, and the quote is escaped. An absent
  // asset root drops the key altogether, as the case above shows, and does not write null.
  EXPECT_EQ(
      register_request_body("/n/\"a\xff.md", std::string("/n"), "s"),
      "{\"assetRoot\":\"/n\",\"path\":\"/n/\\\"a\xEF\xBF\xBD.md\",\"registrationSecret\":\"s\"}");
  EXPECT_EQ(serialize_agent_bridge_link_result({AgentBridgeLinkResult::State::setupRequired, "m"}),
            R"({"state":"setupRequired","message":"m"})");
}

// The broken settings file acts as a marker: a relative path or an unsupported extension must be
// refused before anyone reads it. Upper-case .MD passes the path check, so that call is the first
// to report the settings.
TEST(AgentLink, RefusalsComeBeforeTheSettings) {
  LinkFixture f;
  write_file(f.data / "agent_bridge.json", "{");  // would be "needs repair"
  for (const char* path : {"notes/a.md", "/n/a.txt", "/n/a.weird"}) {
    auto result = create_agent_link(f.data, f.bridge, path, std::nullopt);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->state, AgentBridgeLinkResult::State::unsupported) << path;
  }
  auto repair = create_agent_link(f.data, f.bridge, "/n/A.MD", std::nullopt);
  EXPECT_EQ(repair->state, AgentBridgeLinkResult::State::repairRequired);
  EXPECT_EQ(repair->text, "Agent Bridge settings need repair.");
  std::filesystem::remove(f.data / "agent_bridge.json");
  EXPECT_EQ(create_agent_link(f.data, f.bridge, "/n/a.md", std::nullopt)->state,
            AgentBridgeLinkResult::State::setupRequired);
  // Here there is no result state to return, so the reason arrives as an error behind the usual
  // prefix.
  EXPECT_EQ(
      create_agent_link(std::unexpected(std::string("no home")), f.bridge, "/n/a.md", std::nullopt)
          .error(),
      "Agent Bridge settings directory unavailable: no home");
}

TEST(AgentLink, StoppedBridgeIsStartedThenRegisteredAgain) {
  // The expected URL has the fixed port 9898, so the test needs a network of its own where no
  // other process can already hold it.
  in_own_network_namespace([] {
    LinkFixture f;
    write_file(f.data / "agent_bridge.json", kSettingsOn);
    // Nothing has started yet, so there is no discovery record, and registering directly must fail
    // without starting a bridge.
    EXPECT_EQ(register_with_bridge(f.data, f.note.string(), std::nullopt).error(),
              "Bridge discovery is unavailable");
    auto result = create_agent_link(f.data, f.bridge, f.note.string(), std::string());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->state, AgentBridgeLinkResult::State::url) << result->text;
    EXPECT_TRUE(result->text.starts_with("http://127.0.0.1:9898/d/")) << result->text;
    EXPECT_NE(lirn::test::read_file(f.data / "agent_bridge.json").find("\"updatedAt\""),
              std::string::npos);

    // A registration secret the bridge does not accept.
    auto record = read_discovery_record(discovery_record_path(f.data));
    ASSERT_TRUE(record);
    // Changes the record on disk while the bridge keeps its own secret. Registration reads the
    // file again, sends the wrong value and gets a 403.
    record->registrationSecret = "wrong";
    ASSERT_TRUE(write_discovery_record(*record, discovery_record_path(f.data)));
    EXPECT_EQ(register_with_bridge(f.data, f.note.string(), std::nullopt).error(),
              "Bridge registration failed with HTTP 403");
    f.bridge.stop();
    // Waits up to five seconds for open work to end before the fixture goes away, since the bridge
    // was built from its members.
    f.bridge.wait_drained(std::chrono::seconds(5));
  });
}

}  // namespace
}  // namespace lirn::bridge::setup
