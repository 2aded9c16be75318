#pragma once

#include <filesystem>
#include <string>

namespace lirn::local_proxy::test {

// Key and certificate files made with the openssl command in `dir`: an EC
// key (SEC1 and PKCS#8 forms) with a self-signed certificate for the local
// link host, and an RSA key (PKCS#1 and PKCS#8 forms) with its own.
struct TestCerts {
  explicit TestCerts(const std::filesystem::path& dir);

  std::filesystem::path ec_cert, ec_sec1_key, ec_pkcs8_key;
  std::filesystem::path rsa_cert, rsa_pkcs1_key, rsa_pkcs8_key;
};

// Runs a shell command line built by the test; fails the test when it does
// not exit 0.
void run_or_fail(const std::string& command);

}  // namespace lirn::local_proxy::test
