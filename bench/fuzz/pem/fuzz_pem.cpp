// AFL++ target for the local proxy's PEM reading. The first input byte picks
// what the rest is:
//   0  a PEM text, read for each label the proxy loads and each block
//      classified as a private key;
//   1  a certificate file and a key file, split at the first NUL byte, loaded
//      as the proxy loads its TLS material.
// Built and run by scripts/fuzz.

#include <cstdlib>
#include <string>

#include "bin/lirn-local-proxy/lib/pem.h"
#include "bin/lirn-local-proxy/lib/text.h"
#include "bin/lirn-local-proxy/lib/tls.h"
#include "common/crypto/base64.h"
#include "fuzz_target.h"
#include "support/scratch.h"

namespace {

namespace proxy = lirn::local_proxy;

void read_blocks(std::string_view text) {
  const std::string bare = proxy::remove_whitespace(text);
  for (std::string_view label :
       {"CERTIFICATE", "PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE KEY"}) {
    for (const std::string& der : proxy::read_pem_blocks(text, label)) {
      // Each block is what the text spells in strict Base64.
      const std::string spelled = lirn::crypto::base64_encode(
          {reinterpret_cast<const std::uint8_t*>(der.data()), der.size()});
      if (bare.find(spelled) == std::string::npos) std::abort();
      (void)proxy::classify_private_key_der(der);
    }
  }
  (void)proxy::classify_private_key_der(text);
}

void load_material(std::string_view input) {
  const auto nul = input.find('\0');
  const std::string_view cert = input.substr(0, nul);
  const std::string_view key =
      nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  static lirn::fuzz::MemoryFile cert_file, key_file;
  cert_file.set(cert);
  key_file.set(key);
  auto server = proxy::TlsServer::load(cert_file.path(), key_file.path());
  if (server && proxy::read_pem_blocks(cert, "CERTIFICATE").empty()) std::abort();
}

}  // namespace

void lirn::fuzz::run_one(std::string_view input) {
  if (input.empty()) return;
  const auto kind = static_cast<unsigned char>(input[0]) % 2;
  input.remove_prefix(1);
  if (kind == 0) {
    read_blocks(input);
  } else {
    load_material(input);
  }
}
