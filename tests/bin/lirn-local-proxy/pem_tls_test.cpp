/*
 * Checks how PEM text is split into decoded blocks, how a private key's kind is told from its DER
 * bytes, and how certificate and key files together become a TLS server. The first two are tested
 * on short handmade inputs. The TLS tests load real certificates from a temporary directory, along
 * with damaged, relabelled and combined files made from them.
 */
#include <gtest/gtest.h>

#include <string>

#include "bin/lirn-local-proxy/lib/pem.h"
#include "bin/lirn-local-proxy/lib/tls.h"
#include "support/temp_dir.h"
#include "test_certs.h"

namespace lirn::local_proxy {
namespace {

using lirn::test::read_file;
using lirn::test::ScopedTempDir;
using lirn::test::write_file;

// Puts the body in as it stands, without encoding it, so callers can pass damaged base64 or odd
// white space.
std::string pem(std::string_view label, std::string_view body) {
  return "-----BEGIN " + std::string(label) + "-----\n" + std::string(body) + "\n-----END " +
         std::string(label) + "-----\n";
}

TEST(PemBlocks, FindsLabelledBlocksAndSkipsDamagedOnes) {
  const std::string text = "junk before\n" + pem("CERTIFICATE", "aGk=") +
                           pem("PRIVATE KEY", "a2V5") + pem("CERTIFICATE", "not base64!") +
                           pem("CERTIFICATE", "  YWJj\n\tZGVm \r\n") +
                           pem("TRUSTED CERTIFICATE", "eHl6");
  // The damaged certificate is left out without ending the search, and white space inside a body
  // is ignored. Labels must match in full, so the TRUSTED CERTIFICATE block is not returned.
  EXPECT_EQ(read_pem_blocks(text, "CERTIFICATE"), (std::vector<std::string>{"hi", "abcdef"}));
  EXPECT_EQ(read_pem_blocks(text, "PRIVATE KEY"), (std::vector<std::string>{"key"}));
  EXPECT_TRUE(read_pem_blocks(text, "RSA PRIVATE KEY").empty());

  // An unterminated block ends the search, even if a whole block follows it.
  const std::string unterminated = pem("CERTIFICATE", "aGk=") +
                                   "-----BEGIN CERTIFICATE-----\nYWJj\n" +
                                   pem("PRIVATE KEY", "a2V5");
  EXPECT_EQ(read_pem_blocks(unterminated, "CERTIFICATE"), (std::vector<std::string>{"hi"}));
}

// The kind follows from the version number and the tag after it. Version 0 followed by a SEQUENCE
// (0x30) is PKCS#8, version 0 followed by an INTEGER (0x02) is PKCS#1, and version 1 followed by
// an OCTET STRING (0x04) is SEC1. Other combinations give no kind.
TEST(PrivateKeyKind, IsDecidedFromTheDerNotTheLabel) {
  using K = PrivateKeyKind;
  const struct {
    // Built with explicit lengths, because the bytes contain zeros that would end a plain C string
    // early.
    std::string der;
    std::optional<K> kind;
  } cases[] = {
      {std::string("\x30\x08\x02\x01\x00\x30\x00\x04\x01\x00", 10), K::pkcs8},
      {std::string("\x30\x06\x02\x01\x00\x02\x01\x05", 8), K::pkcs1Rsa},
      {std::string("\x30\x06\x02\x01\x01\x04\x01\x05", 8), K::sec1Ec},
      {std::string("\x30\x06\x02\x01\x02\x04\x01\x05", 8), std::nullopt},
      {std::string("\x30\x07\x02\x02\x00\x00\x30\x00\x00", 9), std::nullopt},  // two-byte INTEGER
      {std::string("\x31\x03\x02\x01\x00", 5), std::nullopt},
      {std::string("\x30\x09\x02\x01\x00", 5), std::nullopt},  // length past the end
      {std::string("\x30", 1), std::nullopt},
      {std::string(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_private_key_der(c.der), c.kind);
}

class TlsMaterial : public ::testing::Test {
 protected:
  // Must be declared before certs, which is initialised from its path; it is also destroyed after
  // certs.
  ScopedTempDir dir;
  test::TestCerts certs{dir.path()};

  std::expected<TlsServer, std::string> load(const std::filesystem::path& cert,
                                             const std::filesystem::path& key) {
    return TlsServer::load(cert.string(), key.string());
  }
  // Each case needs a name of its own: a table's files are all written before its first load, so a
  // repeated name would overwrite an earlier case.
  std::filesystem::path file(const std::string& name, const std::string& content) {
    write_file(dir / name, content);
    return dir / name;
  }
};

TEST_F(TlsMaterial, AcceptsEveryKeyFormUnderAnyKeyLabel) {
  const std::string rsa_pkcs8 = read_file(certs.rsa_pkcs8_key);
  // Changes just the BEGIN and END lines, leaving PKCS#8 bytes under an RSA label. Loading
  // succeeds only if the key's form is taken from its content.
  std::string pkcs8_under_rsa_label = rsa_pkcs8;
  for (const auto& [from, to] : {std::pair{"BEGIN PRIVATE KEY", "BEGIN RSA PRIVATE KEY"},
                                 std::pair{"END PRIVATE KEY", "END RSA PRIVATE KEY"}}) {
    pkcs8_under_rsa_label.replace(pkcs8_under_rsa_label.find(from), std::string(from).size(), to);
  }
  const struct {
    // The certificate and key of a row must belong together, so a success also shows which key was
    // picked from a file that holds several.
    std::filesystem::path cert, key;
  } cases[] = {
      {certs.ec_cert, certs.ec_sec1_key},
      {certs.ec_cert, certs.ec_pkcs8_key},
      {certs.rsa_cert, certs.rsa_pkcs1_key},
      {certs.rsa_cert, certs.rsa_pkcs8_key},
      {certs.rsa_cert, file("rsa-label.pem", pkcs8_under_rsa_label)},
      // "PRIVATE KEY" is tried first: the matching RSA key wins over an EC key.
      {certs.rsa_cert, file("both.pem", read_file(certs.ec_sec1_key) + rsa_pkcs8)},
      // A damaged block is skipped in favour of a later one.
      {certs.ec_cert,
       file("damaged.pem", pem("PRIVATE KEY", "!!!!") + read_file(certs.ec_pkcs8_key))},
      // Chain files may hold several certificates and other text.
      {file("chain.pem", "leaf\n" + read_file(certs.ec_cert) + read_file(certs.rsa_cert)),
       certs.ec_sec1_key},
  };
  for (const auto& c : cases) {
    const auto server = load(c.cert, c.key);
    EXPECT_TRUE(server.has_value()) << c.cert << " " << c.key << ": " << server.error();
  }
}

// The cases cover unreadable files, files without a usable block, and material that is found but
// does not work. An RSA certificate with an EC key belongs to the last group: both files are good,
// but the pair fails when TLS is configured.
TEST_F(TlsMaterial, RefusesUnusableMaterialWithItsText) {
  const auto missing = dir / "missing.pem";
  const struct {
    std::filesystem::path cert, key;
    // Only the start is fixed, since the rest of some messages is detail about the particular
    // failure.
    std::string error_prefix;
  } cases[] = {
      {missing, certs.ec_sec1_key,
       "Could not read Lirn local proxy certificate: No such file or directory"},
      {file("bad-utf8.pem", "\xff" + read_file(certs.ec_cert)), certs.ec_sec1_key,
       "Could not read Lirn local proxy certificate: "},
      {certs.ec_sec1_key, certs.ec_sec1_key,
       "Lirn local proxy certificate file did not contain a certificate."},
      {certs.ec_cert, missing,
       "Could not read Lirn local proxy private key: No such file or directory"},
      {certs.ec_cert, certs.ec_cert,
       "Lirn local proxy key file did not contain a supported private key."},
      {certs.ec_cert, file("encrypted.pem", pem("ENCRYPTED PRIVATE KEY", "MAA=")),
       "Lirn local proxy key file did not contain a supported private key."},
      {certs.rsa_cert, certs.ec_sec1_key, "Could not configure Lirn local proxy TLS: "},
      {file("garbage-cert.pem", pem("CERTIFICATE", "aGk=")), certs.ec_sec1_key,
       "Could not configure Lirn local proxy TLS: "},
  };
  for (const auto& c : cases) {
    const auto server = load(c.cert, c.key);
    // Has to be fatal, because error() may not be called on a result that holds a value.
    ASSERT_FALSE(server.has_value()) << c.cert << " " << c.key;
    EXPECT_TRUE(server.error().starts_with(c.error_prefix)) << server.error();
    // A prefix that ends in a colon promises a reason, so the message must be longer than the
    // prefix.
    if (c.error_prefix.ends_with(": ")) {
      EXPECT_GT(server.error().size(), c.error_prefix.size()) << "no detail after the colon";
    }
  }
}

}  // namespace
}  // namespace lirn::local_proxy
