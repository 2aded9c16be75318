/*
 * Makes EC and RSA keys with self-signed certificates by running openssl through the shell; the
 * converting and signing commands read a key file written before them, so their order matters.
 */
#include "test_certs.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace lirn::local_proxy::test {

// ASSERT_EQ returns from this function alone, so the caller still runs its remaining commands
// after a failure.
void run_or_fail(const std::string& command) {
  const int status = std::system((command + " 2>/dev/null").c_str());
  ASSERT_EQ(status, 0) << command;
}

TestCerts::TestCerts(const std::filesystem::path& dir) {
  const std::string d = dir.string();
  ec_sec1_key = dir / "ec-sec1.pem";
  ec_pkcs8_key = dir / "ec-pkcs8.pem";
  ec_cert = dir / "ec-cert.pem";
  rsa_pkcs1_key = dir / "rsa-pkcs1.pem";
  rsa_pkcs8_key = dir / "rsa-pkcs8.pem";
  rsa_cert = dir / "rsa-cert.pem";
  const std::string subject =
      " -subj /CN=lirn.localhost -addext subjectAltName=DNS:lirn.localhost -days 2";
  run_or_fail("openssl ecparam -name prime256v1 -genkey -noout -out " + ec_sec1_key.string());
  run_or_fail("openssl pkcs8 -topk8 -nocrypt -in " + ec_sec1_key.string() + " -out " +
              ec_pkcs8_key.string());
  run_or_fail("openssl req -x509 -key " + ec_sec1_key.string() + " -out " + ec_cert.string() +
              subject);
  run_or_fail("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " +
              rsa_pkcs8_key.string());
  // Without -traditional, newer openssl releases would write PKCS#8 again instead of PKCS#1.
  run_or_fail("openssl rsa -traditional -in " + rsa_pkcs8_key.string() + " -out " +
              rsa_pkcs1_key.string());
  run_or_fail("openssl req -x509 -key " + rsa_pkcs8_key.string() + " -out " + rsa_cert.string() +
              subject);
}

}  // namespace lirn::local_proxy::test
