/*
 * Feeds argument lists, JSON files and JSON text to the proxy's configuration readers and pins
 * both the parsed values and, for the two config readers, the exact error texts. Runtime settings
 * go through parse_serve_args, either as flags or as a file named by --config, while the service
 * config and the trust marker have readers of their own. The JSON readers take an object with
 * named members or an array with fixed positions, and both forms must give equal results. Most
 * checks are table rows, and the file tests overwrite one temporary file for each row before
 * parsing it again.
 */
#include "bin/lirn-local-proxy/lib/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace lirn::local_proxy {
namespace {

using lirn::test::ScopedTempDir;
using lirn::test::write_file;

// A std::string, so that it can fill a row's error field and be compared with the whole returned
// text.
const std::string kUsage(kUsageText);

// The named vector type lets callers pass a braced list, including an empty one.
std::expected<LocalProxyConfig, std::string> parse(std::vector<std::string> args) {
  return parse_serve_args(args);
}

// Usage is the answer to a wrong overall shape: a required flag left out, an unknown or
// differently cased flag, or --config combined with anything but its one path. A flag with a
// missing or blank value, or a bad port, gets its own text instead, even when other required flags
// are absent too. A blank port such as " " counts as no value, while " 1" gets as far as the
// number check and fails there.
TEST(ServeArgs, RefusesBadFlagsWithTheirTexts) {
  // A complete, valid set of flags, so a row built on it can fail only because of what was
  // appended.
  const std::vector<std::string> base = {"--bridge-port", "9898",           "--proxy-port",
                                         "8443",          "--proxy-secret", "s"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{}, kUsage},
      {{"--bridge-port", "9898", "--proxy-port", "8443"}, kUsage},
      {with({"--config", "x.json"}), kUsage},
      {with({"--Bridge-Port", "1"}), kUsage},
      {{"--config"}, kUsage},
      {{"--config", "a.json", "extra"}, kUsage},
      {{"--proxy-secret", "   ", "--bridge-port", "1", "--proxy-port", "2"},
       "--proxy-secret requires a value."},
      {{"--bridge-port", "9898", "--proxy-port", "8443", "--proxy-secret"},
       "--proxy-secret requires a value."},
      {with({"--owner-label", "\t"}), "--owner-label requires a value."},
      {with({"--tls-cert-pem", ""}), "--tls-cert-pem requires a value."},
      {{"--bridge-port"}, "--bridge-port requires a value."},
      {{"--bridge-port", " "}, "--bridge-port requires a value."},
      {{"--bridge-port", " 1"}, "--bridge-port must be a non-zero port."},
      {{"--proxy-port", "-1"}, "--proxy-port must be a non-zero port."},
      {{"--proxy-port", "0"}, "--proxy-port must be a non-zero port."},
      {{"--proxy-port", "+0"}, "--proxy-port must be a non-zero port."},
      {{"--proxy-port", "65536"}, "--proxy-port must be a non-zero port."},
      {{"--proxy-port", "+"}, "--proxy-port must be a non-zero port."},
      {{"--proxy-port", "0x10"}, "--proxy-port must be a non-zero port."},
      // The walk stops at the first error, before the missing secret counts.
      {{"--bridge-port", "1", "--proxy-port", "x"}, "--proxy-port must be a non-zero port."},
      {with({"--tls-cert-pem", "c.pem"}),
       "--tls-cert-pem and --tls-key-pem must be provided together."},
      {with({"--tls-key-pem", "k.pem"}),
       "--tls-cert-pem and --tls-key-pem must be provided together."},
  };
  // The ASSERT guards the next line, since calling error() on an expected that holds a value is
  // undefined. Printing the arguments identifies the failing row.
  for (const auto& c : cases) {
    const auto result = parse(c.args);
    ASSERT_FALSE(result.has_value()) << ::testing::PrintToString(c.args);
    EXPECT_EQ(result.error(), c.error) << ::testing::PrintToString(c.args);
  }
}

TEST(ServeArgs, KeepsValuesAsGivenAndTheLastFlagWins) {
  // Flags may come in any order. The second --proxy-port replaces 8443 with 8444, a leading plus
  // is accepted, and the secret keeps its outer spaces because blankness is only tested, not
  // trimmed away.
  const auto config = parse({"--proxy-port", "8443", "--proxy-secret", "  spaced secret ",
                             "--bridge-port", "+9898", "--proxy-port", "8444"});
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(config->bridge_port, 9898);
  EXPECT_EQ(config->proxy_port, 8444);
  EXPECT_EQ(config->proxy_secret, "  spaced secret ");
  // Without --owner-label the owner gets this default label, and the kind and build version are
  // filled in without any flag.
  EXPECT_EQ(config->owner,
            (bridge::BridgeRuntimeMetadata{bridge::OwnerKind::backgroundHelper, "Lirn local proxy",
                                           std::string(bridge::kBuildVersion)}));
  EXPECT_TRUE(config->loopback_ipv4);
  EXPECT_FALSE(config->loopback_ipv6);
  EXPECT_FALSE(config->tls_cert_path.has_value());

  // 1 and 65535 are the two ends of the accepted port range. The key comes before the certificate
  // to show that the pair is checked only after all flags are read.
  const auto labelled =
      parse({"--bridge-port", "1", "--proxy-port", "65535", "--proxy-secret", "s", "--owner-label",
             " Svc ", "--tls-key-pem", "k.pem", "--tls-cert-pem", "c.pem"});
  ASSERT_TRUE(labelled.has_value()) << labelled.error();
  EXPECT_EQ(labelled->owner.ownerLabel, " Svc ");
  EXPECT_EQ(labelled->tls_cert_path, "c.pem");
  EXPECT_EQ(labelled->tls_key_path, "k.pem");
}

class ConfigFile : public ::testing::Test {
 protected:
  ScopedTempDir dir;
  // Goes through the --config flag rather than a JSON function, so reading the file is covered
  // too. Each call overwrites runtime.json; the directory is new for each test because the
  // framework builds a new fixture object.
  std::expected<LocalProxyConfig, std::string> parse_file(const std::string& content) {
    write_file(dir / "runtime.json", content);
    return parse({"--config", (dir / "runtime.json").string()});
  }
};

// Differs from the command-line defaults in kind, label and version, so a match proves the owner
// came from the file.
constexpr const char* kOwner =
    R"({"ownerKind":"app","ownerLabel":"Lirn app","buildVersion":"0.2.10"})";

// Array positions are bridge port, proxy port, secret, owner, certificate path and key path. The
// owner has both forms as well, and an outer array may hold an owner object. Unknown members are
// skipped, and a null TLS path means the same as an absent one.
TEST_F(ConfigFile, ReadsTheObjectAndArrayForms) {
  const std::string owner = kOwner;
  const struct {
    std::string content;
    bool tls;
  } cases[] = {
      {R"( {"proxySecret":" k ","owner":)" + owner + R"(,"bridgePort":9898,"proxyPort":8443} )",
       false},
      {R"({"bridgePort":9898,"extra":[1,{"a":null}],"proxyPort":8443,"proxySecret":" k ","owner":)" +
           owner + R"(,"tlsCertPath":null,"tlsKeyPath":null})",
       false},
      {R"({"bridgePort":9898,"proxyPort":8443,"proxySecret":" k ","owner":)" + owner +
           R"(,"tlsCertPath":"/c.pem","tlsKeyPath":"/k.pem"})",
       true},
      {R"([9898, 8443, " k ", )" + owner + R"(, null, null])", false},
      {R"([9898, 8443, " k ", ["app", "Lirn app", "0.2.10"], "/c.pem", "/k.pem"])", true},
  };
  for (const auto& c : cases) {
    const auto config = parse_file(c.content);
    ASSERT_TRUE(config.has_value()) << c.content << ": " << config.error();
    EXPECT_EQ(config->bridge_port, 9898);
    EXPECT_EQ(config->proxy_port, 8443);
    EXPECT_EQ(config->proxy_secret, " k ");
    EXPECT_EQ(config->owner,
              (bridge::BridgeRuntimeMetadata{bridge::OwnerKind::app, "Lirn app", "0.2.10"}));
    EXPECT_EQ(config->tls_cert_path.has_value(), c.tls);
    if (c.tls) {
      EXPECT_EQ(config->tls_key_path, "/k.pem");
    }
  }
}

// Input that does not fit the expected shape gets one common text: wrong types, missing or
// repeated members, a wrong array length, or trailing characters. Values that fit but break a rule
// get their own. Port 0 fits 16 bits and is reported as zero, while 70000 does not fit and is
// simply invalid. The array needs exactly six elements, so five and seven both fail.
TEST_F(ConfigFile, RefusesBadFilesWithTheirTexts) {
  const std::string owner = kOwner;
  // Puts a valid owner in front of the given members, so the owner cannot be the reason a row
  // fails. The raw strings keep \t as a JSON escape, which the parser turns into a tab.
  auto object = [&](const std::string& members) {
    return R"({"owner":)" + owner + "," + members + "}";
  };
  const std::string invalid = "Lirn local proxy config is invalid.";
  const struct {
    std::string content;
    std::string error;
  } cases[] = {
      {object(R"("bridgePort":0,"proxyPort":8443,"proxySecret":"k")"),
       "Lirn local proxy bridge port must be non-zero."},
      {object(R"("bridgePort":1,"proxyPort":0,"proxySecret":"k")"),
       "Lirn local proxy listen port must be non-zero."},
      {object(R"("bridgePort":1,"proxyPort":2,"proxySecret":" \t ")"),
       "Lirn local proxy secret must be present."},
      {object(R"("bridgePort":1,"proxyPort":2,"proxySecret":"k","tlsCertPath":"/c.pem")"),
       "Lirn local proxy config has incomplete TLS material."},
      {object(
           R"("bridgePort":1,"proxyPort":2,"proxySecret":"k","tlsCertPath":null,"tlsKeyPath":"/k")"),
       "Lirn local proxy config has incomplete TLS material."},
      {object(R"("bridgePort":70000,"proxyPort":8443,"proxySecret":"k")"), invalid},
      {object(R"("bridgePort":-1,"proxyPort":8443,"proxySecret":"k")"), invalid},
      {object(R"("bridgePort":"9898","proxyPort":8443,"proxySecret":"k")"), invalid},
      {object(R"("bridgePort":1,"bridgePort":1,"proxyPort":8443,"proxySecret":"k")"), invalid},
      {object(R"("proxyPort":8443,"proxySecret":"k")"), invalid},
      {R"({"bridgePort":1,"proxyPort":2,"proxySecret":"k","owner":{"ownerKind":"App","ownerLabel":"","buildVersion":""}})",
       invalid},
      {R"([9898, 8443, "k", )" + owner + R"(, null])", invalid},
      {R"([9898, 8443, "k", )" + owner + R"(, null, null, null])", invalid},
      {object(R"("bridgePort":1,"proxyPort":2,"proxySecret":"k")") + " x", invalid},
      {"", invalid},
      {"null", invalid},
  };
  for (const auto& c : cases) {
    const auto config = parse_file(c.content);
    ASSERT_FALSE(config.has_value()) << c.content;
    EXPECT_EQ(config.error(), c.error) << c.content;
  }

  // Nothing writes none.json, so opening it fails with error 2, and the text has to carry the
  // system's reason.
  const auto missing = parse({"--config", (dir / "none.json").string()});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(),
            "Could not read Lirn local proxy config: No such file or directory (os error 2)");
}

TEST(ServiceConfigFile, ReadsBothFormsAndRefusesBadOnes) {
  ScopedTempDir dir;
  const auto path = (dir / "service.json").string();
  // The last two fields are the optional TLS paths, empty in all three accepted contents.
  const bridge::ManagedProxyServiceConfig expected{
      1,
      "co.corvath.lirn",
      "co.corvath.lirn.local-proxy",
      80,
      "/data/local-links/lirn-local-proxy-runtime.json",
      std::nullopt,
      std::nullopt};
  // Unlike the runtime config, this array may leave out its trailing optional paths: five elements
  // pass, and so do six. Object members may come in any order, and the line break inside the raw
  // string is plain JSON whitespace.
  for (
      const char* content : {
          R"([1, "co.corvath.lirn", "co.corvath.lirn.local-proxy", 80, "/data/local-links/lirn-local-proxy-runtime.json"])",
          R"([1, "co.corvath.lirn", "co.corvath.lirn.local-proxy", 80, "/data/local-links/lirn-local-proxy-runtime.json", null])",
          R"({"runtimeConfigPath":"/data/local-links/lirn-local-proxy-runtime.json","proxyPort":80,"x":{},
               "label":"co.corvath.lirn.local-proxy","managedBy":"co.corvath.lirn","version":1,"tlsKeyPath":null})",
      }) {
    write_file(path, content);
    const auto config = bridge::read_managed_proxy_service_config(path);
    ASSERT_TRUE(config.has_value()) << content << ": " << config.error();
    EXPECT_EQ(*config, expected);
  }
  const std::string invalid = "Lirn local proxy service config is invalid.";
  // These fail on a port above 65535, a negative version, four elements, eight elements, and a
  // missing runtimeConfigPath.
  for (const std::string& content : {
           std::string(R"([1, "m", "l", 70000, "/r"])"),
           std::string(R"([-1, "m", "l", 80, "/r"])"),
           std::string(R"([1, "m", "l", 80])"),
           std::string(R"([1, "m", "l", 80, "/r", null, null, null])"),
           std::string(R"({"version":1,"managedBy":"m","label":"l","proxyPort":80})"),
       }) {
    write_file(path, content);
    const auto config = bridge::read_managed_proxy_service_config(path);
    ASSERT_FALSE(config.has_value()) << content;
    EXPECT_EQ(config.error(), invalid) << content;
  }
  // These bytes can never occur in UTF-8. The failure is reported as a read error, not as an
  // invalid config.
  write_file(path, "\xff\xfe");
  EXPECT_EQ(bridge::read_managed_proxy_service_config(path).error(),
            "Could not read Lirn local proxy service config: stream did not contain valid UTF-8");
}

// This reader takes the JSON text itself, not a path. Array order is version, managedBy, host, and
// unknown object members are ignored.
TEST(TrustMarker, ReadsObjectAndArrayForms) {
  const bridge::LocalTrustMarker expected{2, "Lirn local links", "lirn.localhost"};
  EXPECT_EQ(bridge::read_local_trust_marker(R"([2, "Lirn local links", "lirn.localhost"])"),
            expected);
  EXPECT_EQ(
      bridge::read_local_trust_marker(
          R"({"host":"lirn.localhost","extra":[1],"managedBy":"Lirn local links","version":2})"),
      expected);
  // All three values are required and the array must have exactly three elements, so two and four
  // fail. A repeated version is refused even when both values agree. Only the refusal is checked,
  // not a text.
  for (const char* bad : {R"({"host":"h","managedBy":"m"})", R"([2, "m"])", R"([2, "m", "h", 1])",
                          R"({"version":2,"version":2,"managedBy":"m","host":"h"})",
                          R"({"version":-2,"managedBy":"m","host":"h"})"}) {
    EXPECT_FALSE(bridge::read_local_trust_marker(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace lirn::local_proxy
