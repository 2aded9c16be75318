/*
 * Checks how the agent bridge settings are read from JSON, loaded from disk, saved, and carried
 * over from an older folder. Two tables feed hand-written records to the deserializer and look for
 * a fragment of the expected error; an empty fragment means that the text must read. The load test
 * puts such texts in a file and checks the kind of issue, the defaults that come with it and that
 * the file is left alone. The save test compares the written text literally, so key order,
 * indentation and explicit nulls are part of the format.
 */
#include "bridge/records/agent_bridge_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "support/temp_dir.h"

namespace lirn::bridge {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedTempDir;
using test::write_file;

// A record that reads with just these four fields. The tests below append to it or vary it to
// reach one rule at a time.
const std::string kMinimal =
    R"({"version":1,"enabled":true,"startAtLogin":false,"onboardingSeen":true})";

// Starts from a default object and sets only two flags, so the whole-object comparison covers
// every field that the text leaves out.
TEST(AgentBridgeSettings, MinimalObjectTakesEveryDefault) {
  auto settings = deserialize_agent_bridge_settings(kMinimal);
  ASSERT_TRUE(settings) << settings.error();
  AgentBridgeSettings expected;
  expected.enabled = true;
  expected.onboardingSeen = true;
  EXPECT_EQ(*settings, expected);
  EXPECT_EQ(settings->localLinks.message, "Lirn local links use the best available local URL.");
}

// Records are read as objects or as arrays. In an array, the length in the error is the position
// of the first element that is missing and has no default: [1,true,false] has three elements, the
// fourth falls back to its default, the fifth cannot, so the error says length 4. Seven elements
// are enough for the settings, six are not.
TEST(AgentBridgeSettings, ReadErrorTable) {
  // Fills the install-record places in the longest array case. That array has the full 14 elements
  // and then a 7, and the fifteenth element is what makes it fail with trailing characters.
  const std::string install_ok = R"({"state":"installed"})";
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  // A field that may be left out may still refuse null: setupCompletedAt takes it, but loginItem,
  // clients and backgroundHelperMigrated do not. Key names are case-sensitive, so "Enabled" is
  // skipped as unknown and `enabled` is then reported missing, while a repeated known key is an
  // error. A state may be a plain string or an object with the name as key and null as value.
  // White space may follow the record, but a byte order mark may not come before it.
  const std::vector<Case> cases{
      {R"({"enabled":true})", "missing field `version` at line 1 column 16"},
      {R"({"version":1,"startAtLogin":false})", "missing field `enabled`"},
      {R"({"version":1,"enabled":true,"startAtLogin":false,"onboardingSeen":true,"setupCompletedAt":null})",
       ""},
      {R"({"version":1,"enabled":true,"startAtLogin":false,"onboardingSeen":true,"loginItem":null})",
       "invalid type: null, expected struct InstallRecord"},
      {R"({"version":1,"enabled":true,"startAtLogin":false,"onboardingSeen":true,"clients":null})",
       "invalid type: null, expected a sequence"},
      {R"({"version":1,"enabled":true,"startAtLogin":false,"onboardingSeen":true,"backgroundHelperMigrated":null})",
       "invalid type: null, expected a boolean"},
      {R"({"version":-1,"enabled":true,"startAtLogin":false,"onboardingSeen":true})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"version":"1","enabled":true,"startAtLogin":false,"onboardingSeen":true})",
       "invalid type: string \"1\", expected u32"},
      {R"({"version":1,"enabled":true,"enabled":true,"startAtLogin":false,"onboardingSeen":true})",
       "duplicate field `enabled`"},
      {R"({"version":1,"Enabled":true,"startAtLogin":false,"onboardingSeen":true})",
       "missing field `enabled`"},
      {R"({"version":1,"enabled":true,"startAtLogin":false,"onboardingSeen":true,"x":{"a":[null,1]}})",
       ""},
      {R"({"version":1,"enabled":true,"startAtLogin":false,"onboardingSeen":true,"clients":[{"client":"codex","state":"installed"},]})",
       "trailing comma"},
      {R"({"version":1,"enabled":true,"startAtLogin":false,"onboardingSeen":true,"clients":[{"client":"codex","state":"gone"}]})",
       "unknown variant `gone`, expected one of `notInstalled`, `installed`, `notDetected`, "
       "`repairRequired`, `disabled`"},
      {R"({"version":1,"enabled":true,"startAtLogin":false,"onboardingSeen":true,"clients":[{"state":"installed"}]})",
       "missing field `client`"},
      {R"({"version":1,"enabled":true,"startAtLogin":false,"onboardingSeen":true,"cliShim":{"notInstalled":null}})",
       "missing field `state`"},
      {R"({"version":1,"enabled":true,"startAtLogin":false,"onboardingSeen":true,"cliShim":{"state":{"notInstalled":null}}})",
       ""},
      {R"({"version":1,"enabled":true,"startAtLogin":false,"onboardingSeen":true,"cliShim":{"state":3}})",
       "expected value"},
      {R"({"version":1,"enabled":true,"startAtLogin":false,"onboardingSeen":true,"cliShim":["installed",null,null,null]})",
       "invalid length 4, expected struct InstallRecord with 5 elements"},
      {R"({"version":1,"enabled":true,"startAtLogin":false,"onboardingSeen":true,"cliShim":["installed",null,null,null,null,1]})",
       "trailing characters"},
      {R"([1,true,false,false,true,null,null])", ""},
      {R"([1,true,false,false,true,null])",
       "invalid length 6, expected struct AgentBridgeSettings with 14 elements"},
      {R"([1,true,false])",
       "invalid length 4, expected struct AgentBridgeSettings with 14 elements"},
      {R"([1,true,false,false,true,null,null,)" + install_ok + "," + install_ok +
           R"(,["ready","noPortHttps","lirnManaged","ready","trusted",null,null,null],)" +
           install_ok + "," + install_ok + "," + install_ok + ",[],7]",
       "trailing characters"},
      {kMinimal + "\n", ""},
      {kMinimal + kMinimal, "trailing characters"},
      {"\xEF\xBB\xBF" + kMinimal, "expected value at line 1"},
      {"", "EOF while parsing a value"},
  };
  for (const Case& c : cases) {
    auto settings = deserialize_agent_bridge_settings(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(settings) << c.text << ": " << settings.error();
    } else {
      ASSERT_FALSE(settings) << c.text;
      // Looks for the fragment anywhere in the message, so a case can leave out the line and
      // column unless it is about them.
      EXPECT_NE(settings.error().find(c.error), std::string::npos)
          << c.text << ": " << settings.error();
    }
  }
}

// The same rules one level down, with one difference: an array for this record must have all eight
// elements, even where the last ones are null.
TEST(AgentBridgeSettings, LocalLinksRecordRules) {
  // Leaves the outer object open after the key; the loop adds the record under test and the
  // closing brace.
  const std::string prefix =
      R"({"version":1,"enabled":true,"startAtLogin":false,"onboardingSeen":true,"localLinks":)";
  struct Case {
    std::string record;
    std::string error;
  };
  // Proxy and trust have similar but separate sets of names: "conflict" is valid for the proxy and
  // refused for trust, and "trusted" the other way round. When both state and provider are
  // missing, the error names state.
  const std::vector<Case> cases{
      {R"({"state":"ready","selectedMode":"noPortHttp","provider":"lirnManaged","proxy":"ready","trust":"trusted"})",
       ""},
      {R"({"state":{"fallback":null},"selectedMode":"hostAlias","provider":"lirnManaged","proxy":"ready","trust":"unknown","fallbackReason":null})",
       ""},
      {R"({"state":"ready","selectedMode":"NoPortHttp","provider":"lirnManaged","proxy":"ready","trust":"trusted"})",
       "unknown variant `NoPortHttp`, expected one of `noPortHttp`, `noPortHttps`, `hostAlias`, "
       "`directLoopback`"},
      {R"({"state":"ready","selectedMode":"hostAlias","provider":"lirnManaged","proxy":"trusted","trust":"trusted"})",
       "unknown variant `trusted`, expected one of `unknown`, `ready`, `needsUserAction`, "
       "`unavailable`, `conflict`"},
      {R"({"state":"ready","selectedMode":"hostAlias","provider":"lirnManaged","proxy":"ready","trust":"conflict"})",
       "unknown variant `conflict`, expected one of `unknown`, `trusted`, `needsUserAction`, "
       "`unavailable`"},
      {R"({"state":"ready","selectedMode":"hostAlias","proxy":"ready","trust":"unknown"})",
       "missing field `provider`"},
      {R"({"selectedMode":"hostAlias","proxy":"ready","trust":"unknown"})",
       "missing field `state`"},
      {R"(["ready","hostAlias","lirnManaged","ready","unknown",null,null])",
       "invalid length 7, expected struct LocalLinksRecord with 8 elements"},
      {R"(["ready","hostAlias","lirnManaged","ready","unknown",null,null,null])", ""},
      {R"(["ready","hostAlias","lirnManaged","ready","unknown",null,null,null,null])",
       "trailing characters"},
      {"null", "invalid type: null, expected struct LocalLinksRecord"},
  };
  for (const Case& c : cases) {
    auto settings = deserialize_agent_bridge_settings(prefix + c.record + "}");
    if (c.error.empty()) {
      EXPECT_TRUE(settings) << c.record << ": " << settings.error();
    } else {
      ASSERT_FALSE(settings) << c.record;
      EXPECT_NE(settings.error().find(c.error), std::string::npos) << settings.error();
    }
  }
}

TEST(AgentBridgeSettings, LoadIssues) {
  ScopedTempDir dir;
  const fs::path path = dir / "agent_bridge.json";
  // A file that does not exist is a normal first start and not an issue.
  EXPECT_FALSE(load_agent_bridge_settings(path).issue);

  struct Case {
    std::string text;
    std::optional<SettingsIssueKind> issue;
    std::string message;
  };
  // The order of the checks shows here. Bytes that are not UTF-8 count as a failed read, before
  // any parsing. A record with only version 2 is malformed because its fields are incomplete, and
  // just a complete one gets as far as the unsupported version.
  const std::vector<Case> cases{
      {"", SettingsIssueKind::malformed, "EOF while parsing a value"},
      {kMinimal, std::nullopt, ""},
      {R"({"version":2})", SettingsIssueKind::malformed, "missing field `enabled`"},
      {R"({"version":2,"enabled":true,"startAtLogin":false,"onboardingSeen":true})",
       SettingsIssueKind::unsupportedVersion, "Unsupported Agent Bridge settings version 2"},
      {kMinimal + " trailing", SettingsIssueKind::malformed, "trailing characters"},
      {"{\"version\":1,\"enabled\":true,\"startAtLogin\":false,\"onboardingSeen\":true,\"x\":"
       "\"\xff\"}",
       SettingsIssueKind::readFailed, "stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    write_file(path, c.text);
    auto loaded = load_agent_bridge_settings(path);
    // Stops the test on a mismatch, because the checks below read the issue without asking again
    // whether there is one.
    ASSERT_EQ(loaded.issue.has_value(), c.issue.has_value()) << c.text;
    if (c.issue) {
      EXPECT_EQ(loaded.issue->kind, *c.issue) << c.text;
      EXPECT_NE(loaded.issue->message.find(c.message), std::string::npos) << loaded.issue->message;
      // With an issue, the settings are plain defaults and look the same as a first start, so a
      // caller has to check the issue before it saves them over the user's file.
      EXPECT_EQ(loaded.settings, AgentBridgeSettings{});
      EXPECT_EQ(read_file(path), c.text);  // a bad file is never changed by a load
    }
  }
  fs::remove(path);
  // A folder in the file's place must be reported as a failed read and not be mistaken for a
  // missing file.
  fs::create_directory(path);
  auto folder = load_agent_bridge_settings(path);
  ASSERT_TRUE(folder.issue);
  EXPECT_EQ(folder.issue->kind, SettingsIssueKind::readFailed);
}

TEST(AgentBridgeSettings, SaveWritesVersionOneAndTheNewModeName) {
  ScopedTempDir dir;
  const fs::path path = dir / "app/agent_bridge.json";
  // The input has a key that the settings do not know and the older mode name noPortHttps, to show
  // what a load followed by a save does with each.
  write_file(
      path,
      R"({"version":1,"enabled":true,"startAtLogin":true,"onboardingSeen":false,"unknown":1,)"
      R"("localLinks":{"state":"ready","selectedMode":"noPortHttps","provider":"lirnManaged","proxy":"ready","trust":"trusted"}})");
  auto loaded = load_agent_bridge_settings(path);
  ASSERT_FALSE(loaded.issue) << loaded.issue->message;
  // The older name is already turned into noPortHttp on reading, so code that uses the settings
  // does not meet it after a load.
  EXPECT_EQ(loaded.settings.localLinks.selectedMode, LocalLinkMode::noPortHttp);
  // An odd version in memory shows that saving writes 1 whatever the object holds. The plain
  // serializer at the end of the test writes the 7 as it is.
  loaded.settings.version = 7;
  loaded.settings.clients.push_back(ClientInstallRecord{
      AgentClient::claude, InstallState::installed, "/s", "3", 5, std::nullopt});
  ASSERT_TRUE(save_agent_bridge_settings(loaded.settings, path));
  // Covers the text from the start through localLinks. The client list is matched separately
  // below, and the records between the two are not compared.
  const std::string expected =
      "{\n"
      "  \"version\": 1,\n"
      "  \"enabled\": true,\n"
      "  \"startAtLogin\": true,\n"
      "  \"backgroundHelperMigrated\": false,\n"
      "  \"onboardingSeen\": false,\n"
      "  \"setupCompletedAt\": null,\n"
      "  \"lastSetupAttemptedAt\": null,\n"
      "  \"loginItem\": {\n"
      "    \"state\": \"notInstalled\",\n"
      "    \"path\": null,\n"
      "    \"installedVersion\": null,\n"
      "    \"updatedAt\": null,\n"
      "    \"message\": null\n"
      "  },\n"
      "  \"cliShim\": {\n"
      "    \"state\": \"notInstalled\",\n"
      "    \"path\": null,\n"
      "    \"installedVersion\": null,\n"
      "    \"updatedAt\": null,\n"
      "    \"message\": null\n"
      "  },\n"
      "  \"localLinks\": {\n"
      "    \"state\": \"ready\",\n"
      "    \"selectedMode\": \"noPortHttp\",\n"
      "    \"provider\": \"lirnManaged\",\n"
      "    \"proxy\": \"ready\",\n"
      "    \"trust\": \"trusted\",\n"
      "    \"updatedAt\": null,\n"
      "    \"fallbackReason\": null,\n"
      "    \"message\": null\n"
      "  },\n";
  const std::string text = read_file(path);
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  // The match runs to the closing brace, so clients has to be the last key.
  EXPECT_NE(text.find("  \"clients\": [\n    {\n      \"client\": \"claude\",\n      \"state\": "
                      "\"installed\",\n      \"path\": \"/s\",\n      \"templateVersion\": \"3\",\n"
                      "      \"updatedAt\": 5,\n      \"message\": null\n    }\n  ]\n}"),
            std::string::npos)
      << text;
  // Keys that were not understood on reading are lost on the next save.
  EXPECT_EQ(text.find("unknown"), std::string::npos);
  // The file ends at the brace, with no newline after it.
  EXPECT_EQ(text.back(), '}');
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the owner may read or write the saved file; the mask drops the file type bits from the
  // mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(serialize_agent_bridge_settings(loaded.settings).substr(0, 12), R"({"version":7)");
}

// The first load finds nothing in the new folder and takes the settings from the older one; from
// then on the new folder's own copy counts.
TEST(AgentBridgeSettings, LegacyCopyHappensOnce) {
  ScopedTempDir dir;
  // The older folder is looked for under XDG_DATA_HOME, so the variable is pointed at the
  // temporary folder. It applies to the whole process and is therefore unset at the end.
  const fs::path data_home = dir / "data";
  ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  const fs::path legacy = data_home / "com.tamsen.lirn/agent_bridge.json";
  write_file(legacy, kMinimal);
  const fs::path app = data_home / "co.corvath.lirn";
  auto first = load_or_migrate_agent_bridge_settings(app);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->settings.enabled);
  // Switches enabled off in the older file only. The second load must still give true; false would
  // mean that the older file had been read again.
  write_file(legacy,
             R"({"version":1,"enabled":false,"startAtLogin":false,"onboardingSeen":false})");
  auto second = load_or_migrate_agent_bridge_settings(app);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->settings.enabled);
  ::unsetenv("XDG_DATA_HOME");
}

// State, proxy, trust and message follow from the mode; the reason and the time are passed in by
// the caller.
TEST(AgentBridgeSettings, LocalLinksConstructors) {
  const auto direct = local_links_record_for_mode(LocalLinkMode::directLoopback,
                                                  LinkProvider::directLoopback, std::nullopt, 9);
  EXPECT_EQ(direct.state, LocalLinksState::fallback);
  EXPECT_EQ(direct.proxy, LocalProxyState::unavailable);
  EXPECT_EQ(direct.trust, TrustState::unavailable);
  // The state is fallback, yet the reason stays empty: it is not made up when the caller gives
  // none.
  EXPECT_FALSE(direct.fallbackReason);
  EXPECT_EQ(direct.message, "Uses direct local loopback links.");
  // The reason "r" does not find its way into the message, which depends on the mode.
  EXPECT_EQ(
      local_links_record_for_mode(LocalLinkMode::hostAlias, LinkProvider::lirnManaged, "r", {})
          .message,
      "Uses lirn.localhost with the active bridge port.");
  const auto ready = local_links_record_for_mode(
      LocalLinkMode::noPortHttp, LinkProvider::lirnManaged, std::nullopt, std::nullopt);
  EXPECT_EQ(ready.state, LocalLinksState::ready);
  EXPECT_EQ(ready.proxy, LocalProxyState::ready);
  // The default record also uses direct loopback, but its proxy and trust are unknown, where the
  // one built for that mode above has them unavailable.
  EXPECT_EQ(serialize_local_links_record(default_local_links_record()),
            R"({"state":"fallback","selectedMode":"directLoopback","provider":"directLoopback",)"
            R"("proxy":"unknown","trust":"unknown","updatedAt":null,"fallbackReason":null,)"
            R"("message":"Lirn local links use the best available local URL."})");
}

}  // namespace
}  // namespace lirn::bridge
