// The Agent Bridge commands through the dispatcher, against a temp home.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "bridge/setup/scoped_env.h"
#include "common/json/value.h"
#include "dispatch_helpers.h"
#include "support/temp_dir.h"

namespace lirn::test {
namespace {

namespace fs = std::filesystem;

// Lays out a small installation in a temporary directory and points the environment at it, so the
// commands find their helper, web page, home and settings there. Each test gets its own copy and
// sends commands through ok() or error(), depending on the answer it expects.
struct AgentBridgeCommands : ShellFixture {
  ScopedTempDir tmp;
  bridge::test::ScopedEnv env;
  // Built from tmp, which must stay declared above it because members are initialised in
  // declaration order.
  fs::path settings_file = tmp / "data" / "co.corvath.lirn" / "agent_bridge.json";

  AgentBridgeCommands() {
    const auto helper = tmp / "bin" / "lirn-bridge";
    // A helper that does nothing and reports success is enough for these tests.
    write_file(helper, "#!/bin/sh\nexit 0\n");
    ::chmod(helper.c_str(), 0755);
    // Setup needs this page: the failed setup test takes its folder away to provoke the error.
    write_file(tmp / "share" / "lirn" / "web" / "index.html", "<!doctype html>");
    fs::create_directories(tmp / "home");
    // Variables that are not replaced are unset, so values from the shell running the tests cannot
    // change the outcome.
    env.set("HOME", (tmp / "home").string())
        .set("XDG_DATA_HOME", (tmp / "data").string())
        .set("XDG_CONFIG_HOME", (tmp / "config").string())
        .set("LIRN_BRIDGE_HELPER_PATH", helper.string())
        .set("LIRN_LOCAL_PROXY_PATH", (tmp / "no-proxy").string())
        .unset("USERPROFILE")
        .unset("LIRN_BRIDGE_CLI_INSTALL_DIR")
        .unset("LIRN_CODEX_SKILLS_DIR")
        .unset("LIRN_CLAUDE_SKILLS_DIR")
        .unset("LIRN_CURSOR_SKILLS_DIR")
        .unset("LIRN_BRIDGE_ALLOW_UNBUNDLED_HELPER");
  }

  // A failed expectation does not stop the test. A missing answer is parsed as "null" and an
  // unreadable one gives a default Value, so the caller can go on with its own checks.
  json::Value ok(const std::string& command, std::string_view args = "{}") {
    auto outcome = dispatch(app, command, args);
    EXPECT_TRUE(outcome.answer && outcome.answer->ok)
        << command << ": " << (outcome.answer ? outcome.answer->text : "");
    auto value = json::parse_value(outcome.answer ? outcome.answer->text : "null");
    EXPECT_TRUE(value.has_value());
    return value ? std::move(*value) : json::Value();
  }
  // The error text is returned as it came, without parsing it as JSON.
  std::string error(const std::string& command, std::string_view args = "{}") {
    auto outcome = dispatch(app, command, args);
    EXPECT_TRUE(outcome.answer && !outcome.answer->ok) << command;
    return outcome.answer ? outcome.answer->text : "";
  }
};

// A missing key gives a shared null, so lookups can be nested without a check at each level. The
// null is static because a reference to it is returned. A found value lives only as long as v.
const json::Value& at(const json::Value& v, std::string_view key) {
  static const json::Value null;
  const auto* found = v.find(key);
  return found ? *found : null;
}
const json::Value& item(const json::Value& v, std::size_t i) {
  static const json::Value null;
  const auto* array = v.if_array();
  return array && i < array->size() ? (*array)[i] : null;
}
// A missing or non-boolean value also reads as false, so expecting false does not prove that the
// key is there.
bool flag(const json::Value& v) { return v.if_bool() && *v.if_bool(); }
// The marker text makes a missing or wrongly typed value visible in the failure message.
std::string text(const json::Value& v) { return v.if_string() ? *v.if_string() : "<not a string>"; }

// Keeps the order of the rows. If there is no list of rows the result is empty, which cannot equal
// the five states expected below.
std::vector<std::string> row_states(const json::Value& status) {
  std::vector<std::string> states;
  if (const auto* rows = at(status, "rows").if_array()) {
    for (const auto& row : *rows) states.push_back(text(at(row, "state")));
  }
  return states;
}

// The steps share one home and each starts from what the one before left behind, so their order
// matters.
TEST_F(AgentBridgeCommands, StatusSetupRepairDisable) {
  auto fresh = ok("get_agent_bridge_status");
  EXPECT_FALSE(flag(at(fresh, "enabled")));
  EXPECT_EQ(row_states(fresh), std::vector<std::string>(5, "disabled"));

  auto set_up = ok("setup_agent_bridge");
  EXPECT_TRUE(flag(at(set_up, "enabled")));
  EXPECT_TRUE(flag(at(at(set_up, "settings"), "startAtLogin")));
  EXPECT_EQ(text(at(item(at(set_up, "rows"), 1), "state")), "ready");  // the command shim
  EXPECT_TRUE(fs::exists(tmp / "home" / ".local" / "bin" / "lirn-bridge"));

  auto repaired = ok("repair_agent_bridge_setup");
  // Repairing a setup that was just made must change nothing here, so the answer is compared with
  // that of setup and not with fixed states.
  EXPECT_EQ(row_states(repaired), row_states(set_up));
  EXPECT_EQ(flag(at(repaired, "repairRequired")), flag(at(set_up, "repairRequired")));

  auto background_off = ok("set_agent_bridge_background_helper", R"({"enabled":false})");
  EXPECT_FALSE(flag(at(at(background_off, "settings"), "startAtLogin")));

  auto off = ok("disable_agent_bridge");
  EXPECT_FALSE(flag(at(off, "enabled")));
  EXPECT_EQ(row_states(off), std::vector<std::string>(5, "disabled"));
  // The bridge was switched off just above, and approving links is refused in that state.
  EXPECT_EQ(error("trust_agent_bridge_local_links"),
            "Enable Agent Bridge before approving polished local links.");
}

TEST_F(AgentBridgeCommands, FailedSetupAnswersItsTextOnly) {
  fs::remove_all(tmp / "share");
  EXPECT_EQ(error("setup_agent_bridge"),
            "This build of Lirn can't run the background helper (it has no bundled browser app). "
            "Set up Agent "
            "Bridge from the installed Lirn.");
  // A setup that fails must leave no settings behind.
  EXPECT_FALSE(fs::exists(settings_file));
}

TEST_F(AgentBridgeCommands, OnboardingSeenRepairsAMalformedFile) {
  // The JSON breaks off after a key. The status command still succeeds and reports the damage as
  // an issue in its answer.
  write_file(settings_file, "{\"version\":");
  auto broken = ok("get_agent_bridge_status");
  EXPECT_EQ(text(at(at(broken, "issue"), "kind")), "malformed");
  auto seen = ok("mark_agent_bridge_onboarding_seen");
  // Marking onboarding as seen clears the issue and records the flag, but does not switch the
  // bridge on.
  EXPECT_TRUE(at(seen, "issue").is_null());
  EXPECT_FALSE(flag(at(seen, "enabled")));
  EXPECT_TRUE(flag(at(at(seen, "settings"), "onboardingSeen")));
}

TEST_F(AgentBridgeCommands, LinkWhileOffAsksForSetup) {
  write_file(tmp / "home" / "a.md", "# a\n");
  const std::string path = (tmp / "home" / "a.md").string();
  // A missing assetRoot and an explicit null must give the same answer.
  for (const std::string& args :
       {R"({"path":")" + path + R"("})", R"({"path":")" + path + R"(","assetRoot":null})"}) {
    auto link = ok("create_agent_bridge_link", args);
    // Being switched off is a state within a successful answer, not an error, so ok() is the right
    // call.
    EXPECT_EQ(text(at(link, "state")), "setupRequired");
    EXPECT_EQ(text(at(link, "message")), "Enable Agent Bridge to create links for agent browsers.");
  }
}

}  // namespace
}  // namespace lirn::test
