/*
 * Extracts DER blocks from PEM text and tells private key formats apart by their leading elements.
 * The two public functions are independent: one decodes by label, the other looks only at the
 * bytes. The classifier reads headers through read_der_header, which refuses lengths that run past
 * the input.
 */
#include "bin/lirn-local-proxy/lib/pem.h"

#include "bin/lirn-local-proxy/lib/text.h"
#include "common/crypto/base64.h"

namespace lirn::local_proxy {
namespace {

// A DER tag and length header at `pos`; moves `pos` to the contents.
bool read_der_header(std::string_view der, std::size_t& pos, unsigned char& tag,
                     std::size_t& length) {
  if (pos + 2 > der.size()) return false;
  tag = static_cast<unsigned char>(der[pos++]);
  const auto first = static_cast<unsigned char>(der[pos++]);
  if (first < 0x80) {
    length = first;
  } else {
    // In the long form the low seven bits count the length bytes that follow: 82 01 0A means two
    // bytes, 0x010A = 266. A count of 0 is the indefinite form, which DER does not allow, and a
    // count above sizeof(size_t) would overflow `length`.
    const std::size_t count = first & 0x7F;
    if (count == 0 || count > sizeof(std::size_t) || pos + count > der.size()) return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i)
      length = (length << 8) | static_cast<unsigned char>(der[pos++]);
  }
  // Compared by subtraction, because pos + length could wrap around for a huge length.
  return length <= der.size() - pos;
}

}  // namespace

std::vector<std::string> read_pem_blocks(std::string_view text, std::string_view label) {
  const std::string begin = "-----BEGIN " + std::string(label) + "-----";
  const std::string end = "-----END " + std::string(label) + "-----";
  std::vector<std::string> blocks;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t b = text.find(begin, pos);
    if (b == std::string_view::npos) break;
    const std::size_t body = b + begin.size();
    const std::size_t e = text.find(end, body);
    if (e == std::string_view::npos) break;
    if (auto der = crypto::base64_decode(remove_whitespace(text.substr(body, e - body)))) {
      blocks.push_back(std::move(*der));
    }
    pos = e + end.size();
  }
  return blocks;
}

std::optional<PrivateKeyKind> classify_private_key_der(std::string_view der) {
  std::size_t pos = 0;
  unsigned char tag;
  std::size_t length;
  if (!read_der_header(der, pos, tag, length) || tag != 0x30) return std::nullopt;
  std::string_view contents = der.substr(pos, length);
  std::size_t p = 0;
  if (!read_der_header(contents, p, tag, length) || tag != 0x02 || length != 1) return std::nullopt;
  const auto version = static_cast<unsigned char>(contents[p]);
  p += 1;
  unsigned char next_tag;
  std::size_t next_length;
  std::size_t q = p;
  // This test must come before the version: PKCS#8 and PKCS#1 keys can both start with 02 01 00,
  // and only the next tag differs, 30 for the PKCS#8 algorithm sequence against 02 for the RSA
  // modulus. If no header can be read here, the version alone decides.
  if (read_der_header(contents, q, next_tag, next_length) && next_tag == 0x30)
    return PrivateKeyKind::pkcs8;
  if (version == 0) return PrivateKeyKind::pkcs1Rsa;
  if (version == 1) return PrivateKeyKind::sec1Ec;
  return std::nullopt;
}

}  // namespace lirn::local_proxy
