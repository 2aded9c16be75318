/*
 * Pins the JSON text of the bridge's discovery and owner records and of its replies: what the
 * writers produce, and which input the parsers accept or refuse. One test writes a record to disk
 * and reads it back, while the others mostly hand text straight to the parsers, with many inputs
 * held in tables that a loop runs through. The same owner JSON feeds the record and reply tests,
 * so a change to it reaches both. Refusals are largely matched by a fragment of the error message,
 * which makes that wording part of the tested behaviour.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "bridge/records/discovery_record.h"
#include "bridge/records/owner_record.h"
#include "support/temp_dir.h"

namespace lirn::bridge {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedTempDir;
using test::write_file;

// This is a JSON object, not a quoted string, so it can be pasted directly after an "owner": key.
const std::string kOwner =
    R"({"ownerKind":"backgroundHelper","ownerLabel":"L","buildVersion":"0.2.10"})";

// Wraps bare members in braces and appends the owner last. The comma before the owner is
// unconditional, so members must not be empty: "a":1 becomes {"a":1,"owner":{...}}.
std::string discovery_with(const std::string& members) {
  return "{" + members + R"(,"owner":)" + kOwner + "}";
}

TEST(DiscoveryRecord, WritesPrettyBytesSecretAndReadsBack) {
  ScopedTempDir dir;
  // The test does not create new/app itself, so the write below also covers making the parent
  // folders.
  const fs::path path = discovery_record_path(dir / "new/app");
  // 2^70 + 3 does not fit in 64 bits, and its low digits would be lost in a double. The expected
  // text below therefore holds only if the number stays a 128-bit integer all the way.
  const u128 started = (u128{1} << 70) + 3;
  auto record = new_discovery_record(9899, "reg", "proxy", started,
                                     BridgeRuntimeMetadata{OwnerKind::app, "Lirn app", "0.2.10"});
  // The caller passes no process id; the record takes that of the running process.
  EXPECT_EQ(record.processId, static_cast<std::uint32_t>(getpid()));
  ASSERT_TRUE(write_discovery_record(record, path));
  // Compared byte for byte: two-space indent, this member order and no newline after the last
  // brace.
  const std::string expected =
      "{\n"
      "  \"version\": 1,\n"
      "  \"port\": 9899,\n"
      "  \"registrationSecret\": \"reg\",\n"
      "  \"proxySecret\": \"proxy\",\n"
      "  \"processId\": " +
      std::to_string(getpid()) +
      ",\n"
      "  \"startedAtUnixMs\": 1180591620717411303427,\n"
      "  \"owner\": {\n"
      "    \"ownerKind\": \"app\",\n"
      "    \"ownerLabel\": \"Lirn app\",\n"
      "    \"buildVersion\": \"0.2.10\"\n"
      "  }\n"
      "}";
  EXPECT_EQ(read_file(path), expected);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The record carries two secrets, so its mode must give group and others no access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A leftover temporary file from the write would show up here under another name.
  for (const auto& item : fs::directory_iterator(path.parent_path())) {
    EXPECT_EQ(item.path().filename(), "browser_bridge.json");
  }
  auto back = read_discovery_record(path);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->startedAtUnixMs, started);
  EXPECT_EQ(back->owner, record.owner);
  EXPECT_EQ(back->proxySecret, "proxy");
}

TEST(DiscoveryRecord, ReadTable) {
  const std::string base =
      R"("version":7,"port":9898,"registrationSecret":"r","processId":4,"startedAtUnixMs":18446744073709551616)";
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  // The first three rows read: a record without proxySecret, one with an unknown member and outer
  // whitespace, and the positional array form. The rest each fail. A null proxySecret is refused
  // although a missing one is fine, 70000 exceeds the u16 limit of 65535, and 1.5 fails at the dot
  // because the integer parse ends after 1. A second record or a byte order mark is refused too.
  const std::vector<Case> cases{
      {discovery_with(base), ""},
      {"\n " + discovery_with(base + R"(,"extra":[{}])") + "\n", ""},
      {R"([1,9898,"r","p",4,5,["app","a","b"]])", ""},
      {discovery_with(base + R"(,"proxySecret":null)"), "invalid type: null, expected a string"},
      {"{" + base + "}", "missing field `owner`"},
      {discovery_with(
           R"("version":1,"port":70000,"registrationSecret":"r","processId":4,"startedAtUnixMs":5)"),
       "invalid value: integer `70000`, expected u16"},
      {discovery_with(
           R"("version":1,"port":1,"registrationSecret":"r","processId":-1,"startedAtUnixMs":5)"),
       "invalid value"},
      {discovery_with(
           R"("version":1,"port":1,"registrationSecret":"r","processId":1,"startedAtUnixMs":1.5)"),
       "expected `,` or `}`"},
      {discovery_with(
           R"("version":1,"port":1,"port":1,"registrationSecret":"r","processId":1,"startedAtUnixMs":1)"),
       "duplicate field `port`"},
      {R"([1,9898,"r","p",4,5])",
       "invalid length 6, expected struct DiscoveryRecord with 7 elements"},
      {R"([1,9898,"r","p",4,5,["app","a","b"],8])", "trailing characters"},
      {discovery_with(base) + "x", "trailing characters"},
      {discovery_with(base) + discovery_with(base), "trailing characters"},
      {"\xEF\xBB\xBF" + discovery_with(base), "expected value"},
  };
  for (const Case& c : cases) {
    auto record = parse_discovery_record(c.text);
    // The ASSERT macros leave the whole test on a mismatch, so the code after the loop runs only
    // if the first row has read successfully.
    if (c.error.empty()) {
      ASSERT_TRUE(record) << c.text << ": " << record.error().message;
    } else {
      ASSERT_FALSE(record) << c.text;
      EXPECT_EQ(record.error().kind, StoreReadError::Kind::InvalidData) << c.text;
      EXPECT_NE(record.error().message.find(c.error), std::string::npos)
          << c.text << ": " << record.error().message;
    }
  }
  // A missing proxySecret reads as the empty string, and the version is passed through as 7 rather
  // than checked against the 1 that the writer emits. The start time is 2^64, one more than a
  // 64-bit integer holds.
  auto plain = parse_discovery_record(discovery_with(base));
  EXPECT_EQ(plain->proxySecret, "");
  EXPECT_EQ(plain->version, 7u);
  EXPECT_EQ(plain->startedAtUnixMs, u128{1} << 64);

  // Empty text has its own error kind, apart from the InvalidData expected for the malformed rows
  // above.
  EXPECT_EQ(parse_discovery_record("").error().kind, StoreReadError::Kind::UnexpectedEof);
  ScopedTempDir dir;
  EXPECT_EQ(read_discovery_record(dir / "browser_bridge.json").error().kind,
            StoreReadError::Kind::NotFound);
}

TEST(ReplyViews, Table) {
  // One body serves three parsers. Each takes the members it needs and passes over the rest,
  // including the unknown "other".
  const std::string health =
      R"({"status":"ok","version":1,"port":9898,"processId":12,"proof":"p","owner":)" + kOwner +
      R"(,"other":[1]})";
  auto probe = deserialize_health_probe(health);
  ASSERT_TRUE(probe) << probe.error();
  EXPECT_EQ(probe->proof, "p");
  auto owner = deserialize_reported_owner(health);
  ASSERT_TRUE(owner) << owner.error();
  EXPECT_EQ(owner->processId, 12u);
  EXPECT_EQ(owner->owner.ownerKind, OwnerKind::backgroundHelper);
  auto helper_view = deserialize_health_response(health);
  ASSERT_TRUE(helper_view) << helper_view.error();
  EXPECT_EQ(helper_view->port, 9898);

  // Unlike proxySecret in the discovery record, proof may be null as well as missing, and both
  // give no value.
  EXPECT_FALSE(deserialize_health_probe(R"({"status":"ok","version":1})")->proof);
  EXPECT_FALSE(deserialize_health_probe(R"({"status":"ok","version":1,"proof":null})")->proof);
  // The array form is positional, so an absent proof still needs its null placeholder; the
  // two-element version fails in the table below.
  EXPECT_TRUE(deserialize_health_probe(R"(["ok",1,null])"));
  EXPECT_TRUE(deserialize_reported_owner(R"([3,["appOpenCompatibility","l","v"]])"));
  EXPECT_TRUE(deserialize_register_response(
      R"({"url":"u","token":"t","kind":"markdown","displayName":"d","displayPath":"p","createdAtUnixMs":1})"));
  EXPECT_TRUE(deserialize_helper_register_response(R"({"url":"u","token":"t","displayName":"d"})"));

  const std::vector<std::pair<std::string, std::string>> failures{
      {R"(["ok",1])", "invalid length 2, expected struct HealthProbe with 3 elements"},
      {R"({"status":"ok","version":"1"})", "invalid type: string \"1\", expected u32"},
      {R"({"version":1})", "missing field `status`"},
      {R"({"status":"ok","status":"ok","version":1})", "duplicate field `status`"},
  };
  for (const auto& [body, error] : failures) {
    auto result = deserialize_health_probe(body);
    ASSERT_FALSE(result) << body;
    EXPECT_NE(result.error().find(error), std::string::npos) << result.error();
  }
  EXPECT_FALSE(deserialize_reported_owner(
      R"({"processId":1,"owner":{"ownerKind":"app","ownerLabel":"l"}})"));
  // Variant names are case-sensitive: one capital letter turns backgroundHelper into an unknown
  // variant, and the message lists the accepted names.
  auto capital = deserialize_reported_owner(
      R"({"processId":1,"owner":{"ownerKind":"BackgroundHelper","ownerLabel":"l","buildVersion":"v"}})");
  ASSERT_FALSE(capital);
  EXPECT_NE(capital.error().find(
                "unknown variant `BackgroundHelper`, expected one of `app`, `backgroundHelper`, "
                "`appOpenCompatibility`"),
            std::string::npos)
      << capital.error();
  EXPECT_FALSE(deserialize_register_response(R"({"url":"u","token":"t"} x)"));
  EXPECT_FALSE(deserialize_helper_register_response(R"({"url":"u","token":"t"})"));
  // 65536 is one above the largest u16, so the port does not wrap to 0.
  EXPECT_FALSE(deserialize_health_response(
      R"({"status":"ok","version":1,"port":65536,"processId":1,"owner":["app","a","b"]})"));
}

TEST(OwnerRecord, WritersAndEnumObjectForm) {
  const BridgeRuntimeMetadata owner = app_runtime_owner();
  EXPECT_EQ(serialize_bridge_runtime_metadata(owner),
            R"({"ownerKind":"app","ownerLabel":"Lirn app","buildVersion":"0.2.10"})");
  struct Case {
    std::string kind;
    bool reads;
  };
  // An enum value may also be an object with the variant as its single key and null as its value.
  // A payload such as 1, a second key, an empty object, an array, a wrongly cased name or a number
  // is refused.
  const std::vector<Case> cases{{R"({"app":null})", true},
                                {R"({ "app" : null })", true},
                                {R"({"app":1})", false},
                                {R"({"app":null,"x":null})", false},
                                {"{}", false},
                                {R"(["app"])", false},
                                {R"("App")", false},
                                {"3", false}};
  for (const Case& c : cases) {
    auto read = deserialize_bridge_runtime_metadata(R"({"ownerKind":)" + c.kind +
                                                    R"(,"ownerLabel":"l","buildVersion":"v"})");
    EXPECT_EQ(read.has_value(), c.reads) << c.kind;
  }
}

}  // namespace
}  // namespace lirn::bridge
