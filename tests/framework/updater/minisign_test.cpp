/*
 * Checks signature parsing and verification, in memory and on files, with keys and signatures made
 * by the test signer. Most cases start from a valid signature file, change one part of it, and
 * compare the exact error kind. The remaining cases cover the base64 form of the key used in the
 * configuration, the key in the app's own configuration file, and the base64 functions beneath it
 * all.
 */
#include "framework/updater/minisign.h"

#include <gtest/gtest.h>

#include "common/json/value.h"
#include "framework/updater/update_fixtures.h"
#include "support/temp_dir.h"

namespace lirn::framework::updater {
namespace {

using Kind = VerifyError::Kind;

// The span only views the string, so the string has to outlive it.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Returns nothing on success, otherwise the kind of the first failure, whether it came from
// parsing the signature or from verifying it. The key must parse, since it is dereferenced.
std::optional<Kind> verify(const test::TestSigner& key_owner, const std::string& sig_file,
                           const std::string& data) {
  auto key = parse_minisign_public_key(key_owner.public_key_file());
  EXPECT_TRUE(key.has_value());
  auto sig = parse_minisign_signature(sig_file);
  if (!sig) return sig.error().kind;
  auto r = verify_minisign(*key, *sig, bytes_of(data));
  if (!r) return r.error().kind;
  return std::nullopt;
}

TEST(Minisign, VerifiesPrehashedAndLegacySignatures) {
  test::TestSigner signer;
  const std::string data = "archive bytes\n";
  // With true the signer signs a BLAKE2b-512 digest of the data, with false the data itself. The
  // tag in the signature tells the verifier which of the two to check.
  EXPECT_EQ(verify(signer, signer.signature_file(data, true), data), std::nullopt);
  EXPECT_EQ(verify(signer, signer.signature_file(data, false), data), std::nullopt);
}

TEST(Minisign, RefusesWhatDoesNotMatch) {
  test::TestSigner signer(1);
  test::TestSigner other(2);
  // The key id follows from the seed but the key pair is random, so this signer has the id of the
  // first one and a different key. The id check passes and the signature check must catch it.
  test::TestSigner same_id_other_key(1);
  const std::string data = "archive bytes\n";
  std::string good = signer.signature_file(data);

  // Tampered data, a different key (by id, or the same id with other bytes).
  EXPECT_EQ(verify(signer, good, data + "x"), Kind::bad_signature);
  EXPECT_EQ(verify(other, good, data), Kind::wrong_key);
  EXPECT_EQ(verify(same_id_other_key, good, data), Kind::bad_signature);

  // The trusted comment is covered by the global signature.
  std::string tampered = good;
  auto at = tampered.find("file:update");
  ASSERT_NE(at, std::string::npos);
  // Both texts are 11 characters long, so only the wording changes and the file still parses.
  tampered.replace(at, 11, "file:evil.t");
  EXPECT_EQ(verify(signer, tampered, data), Kind::bad_signature);

  // A data signature moved into the legacy algorithm no longer verifies.
  std::string relabelled = signer.signature_file(data, true);
  auto line_start = relabelled.find('\n') + 1;
  // Decodes the second line, whose first two bytes are the algorithm tag. Turning 'D' into 'd'
  // makes the verifier check the raw data where the digest was signed. The global signature does
  // not cover the tag and stays valid, so the data signature is what fails.
  auto raw =
      base64_decode(relabelled.substr(line_start, relabelled.find('\n', line_start) - line_start));
  ASSERT_TRUE(raw);
  (*raw)[1] = 'd';
  relabelled.replace(line_start, relabelled.find('\n', line_start) - line_start,
                     base64_encode(*raw));
  EXPECT_EQ(verify(signer, relabelled, data), Kind::bad_signature);
}

TEST(Minisign, RefusesMalformedText) {
  test::TestSigner signer;
  std::string good = signer.signature_file("x");
  const std::vector<std::string> bad = {
      "", good.substr(0, good.size() / 2),                       // cut short
      good.substr(good.find('\n') + 1),                          // no untrusted comment
      "untrusted comment: x\nRWQ=\ntrusted comment: t\nAAAA\n",  // wrong lengths
  };
  for (const auto& text : bad) {
    auto r = parse_minisign_signature(text);
    ASSERT_FALSE(r) << text;
    // Broken text must be told apart from a well-formed signature that does not match.
    EXPECT_EQ(r.error().kind, Kind::malformed_signature);
  }
  EXPECT_FALSE(parse_minisign_public_key("untrusted comment: x\nnot base64!\n"));
  EXPECT_FALSE(decode_configured_public_key("@@@"));
}

TEST(Minisign, ConfiguredKeyFormDecodes) {
  test::TestSigner signer;
  // The configured form is base64 around a whole key file, whose key line is base64 again, so two
  // layers are undone here.
  auto key = decode_configured_public_key(signer.configured_public_key());
  ASSERT_TRUE(key);
  EXPECT_EQ(key->key, signer.public_key());
  EXPECT_EQ(key->key_id, signer.key_id);
}

TEST(Minisign, TheShippedConfigurationHoldsAUsableKey) {
  // Reads the real configuration from the source tree, so a damaged or missing key there fails
  // this test.
  auto config = json::parse_value(
      test::read_file(std::filesystem::path(LIRN_SOURCE_DIR) / "app-config/app.json"));
  ASSERT_TRUE(config);
  const json::Value* updater = config->find("updater");
  ASSERT_TRUE(updater && updater->find("pubkey") && updater->find("pubkey")->if_string());
  EXPECT_TRUE(decode_configured_public_key(*updater->find("pubkey")->if_string()));
}

TEST(Minisign, VerifiesFilesAndRefusesATruncatedOne) {
  test::ScopedTempDir dir;
  test::TestSigner signer;
  std::string data(300000, 'a');
  // The pattern repeats every 23 bytes, so blocks of 4096 start at different letters ('a', then
  // 'c'). A reader that repeated or swapped blocks would change the message.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 23);
  for (bool prehashed : {true, false}) {
    auto key = parse_minisign_public_key(signer.public_key_file());
    auto sig = parse_minisign_signature(signer.signature_file(data, prehashed));
    ASSERT_TRUE(key && sig);
    test::write_file(dir / "whole", data);
    // The cut file lacks its last 1000 bytes, which must show up as a bad signature in both modes.
    test::write_file(dir / "cut", data.substr(0, data.size() - 1000));
    EXPECT_TRUE(verify_minisign_file(*key, *sig, dir / "whole"));
    auto cut = verify_minisign_file(*key, *sig, dir / "cut");
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, Kind::bad_signature);
    auto missing = verify_minisign_file(*key, *sig, dir / "missing");
    ASSERT_FALSE(missing);
    // A file that cannot be opened has its own kind, so it is not mistaken for tampering.
    EXPECT_EQ(missing.error().kind, Kind::unreadable);
  }
}

TEST(Base64, RoundTripsAndRefusesBadPadding) {
  // Lengths 0 to 6 cover every remainder by three, so no padding, two signs ("f" gives "Zg==") and
  // one sign ("fo" gives "Zm8=") all occur.
  for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    auto e = base64_encode(bytes_of(s));
    auto d = base64_decode(e);
    ASSERT_TRUE(d) << e;
    EXPECT_EQ(std::string(d->begin(), d->end()), s);
  }
  // In turn: no padding, too little padding, a single character that cannot fill a byte, data
  // after padding, and a character outside the alphabet.
  for (std::string bad : {"Zg", "Zg=", "Z===", "Zg==Zg==", "Zm9v!A=="})
    EXPECT_FALSE(base64_decode(bad)) << bad;
}

}  // namespace
}  // namespace lirn::framework::updater
