#pragma once

// Our own reading of PEM files: only the blocks and labels the proxy loads,
// decoded with strict Base64, so that what OpenSSL receives is plain DER.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lirn::local_proxy {

// Every block "-----BEGIN <label>-----" ... "-----END <label>-----" in text
// order, decoded. Blocks whose body, without its whitespace, is not strict
// Base64 (common/crypto/base64.h) are skipped; a
// begin boundary without an end ends the search.
std::vector<std::string> read_pem_blocks(std::string_view text, std::string_view label);

enum class PrivateKeyKind { pkcs8, pkcs1Rsa, sec1Ec };

// What a DER private key is, judged from its first elements rather than from
// the PEM label it came under.
std::optional<PrivateKeyKind> classify_private_key_der(std::string_view der);

}  // namespace lirn::local_proxy
