/*
 * Pins the hex, SHA-256, HMAC-SHA-256 and constant-time comparison helpers to fixed answers and
 * boundary cases. The tests build on one another's subjects: the digest is checked through its hex
 * form, in one call and in pieces, and the MAC is then checked both against published vectors and
 * against keys hashed with the same SHA-256. Most tests run a local table of cases in a loop, so a
 * new case is a new row. No state passes between tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/crypto/constant_time.h"
#include "common/crypto/hex.h"
#include "common/crypto/hmac.h"
#include "common/crypto/sha256.h"

namespace lirn::crypto {
namespace {

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

TEST(HexLower, WritesTwoLowerCaseDigitsPerByteHighNibbleFirst) {
  EXPECT_EQ(hex_lower(std::string_view()), "");
  const std::vector<std::uint8_t> bytes{0x00, 0x0f, 0xa0, 0xff, 0x5c};
  EXPECT_EQ(hex_lower(bytes), "000fa0ff5c");
  std::string all;
  // Each of the 256 byte values occurs once, in ascending order, so byte i must land at hex offset
  // 2 * i. Values from 0x80 up are negative where char is signed, which would expose sign
  // extension in the encoder.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::string hex = hex_lower(all);
  ASSERT_EQ(hex.size(), 512u);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Offset 0x7f * 2 = 254, and six digits cover bytes 0x7f, 0x80 and 0x81, the place where a
  // signed char changes sign.
  EXPECT_EQ(hex.substr(0x7f * 2, 6), "7f8081");
}

TEST(Sha256, KnownAnswers) {
  struct Case {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {repeat('a', 1'000'000), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256_hex(c.input), c.hex) << "input of " << c.input.size() << " bytes";
    // In pieces of 7 bytes, and again after a finish has started it over.
    Sha256Stream stream;
    // The stream is used and finished once before the real input. If finish_hex left any state
    // behind, the digest below would include these bytes and differ.
    stream.update("thrown away");
    (void)stream.finish_hex();
    // Seven does not divide the 64-byte SHA-256 block: nine pieces make 63 bytes, so the tenth
    // straddles the boundary. substr shortens the last piece, and an empty input makes no update
    // call at all, which checks a finish straight after a restart.
    for (std::size_t at = 0; at < c.input.size(); at += 7) stream.update(c.input.substr(at, 7));
    EXPECT_EQ(stream.finish_hex(), c.hex) << "input of " << c.input.size() << " bytes in pieces";
  }
}

// RFC 4231 section 4.
TEST(HmacSha256, Rfc4231Vectors) {
  std::string key4;
  // Gives the 25 bytes 0x01 to 0x19.
  for (int i = 1; i <= 25; ++i) key4.push_back(static_cast<char>(i));
  struct Case {
    const char* name;
    std::string key;
    std::string data;
    const char* mac;  // case 5 is truncated to 128 bits
  } cases[] = {
      {"1", repeat('\x0b', 20), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"2", "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"3", repeat('\xaa', 20), repeat('\xdd', 50),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"4", key4, repeat('\xcd', 50),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"5", repeat('\x0c', 20), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
      {"6", repeat('\xaa', 131), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"7", repeat('\xaa', 131),
       "This is a test using a larger than block-size key and a larger than block-size data. The "
       "key needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& c : cases) {
    std::string mac = hmac_sha256_hex(c.key, c.data);
    std::string_view expected(c.mac);
    // Compares only as many digits as the row gives: 32 for case 5, the full 64 for the others.
    EXPECT_EQ(mac.substr(0, expected.size()), expected) << "test case " << c.name;
  }
}

TEST(HmacSha256, KeyLengthsAroundTheBlockSize) {
  const std::string message = "nonce-0123";
  // A 64-byte key (a secret in text form) is used as it is, so it differs from
  // the MAC keyed with its digest; a 65-byte key is replaced by its digest.
  const std::string key64 = repeat('k', 64);
  const Sha256Digest digest64 = sha256(key64);
  // The digest goes in as raw bytes through the span overload, not as hex text, because HMAC
  // replaces a long key by the 32 digest bytes.
  EXPECT_NE(hmac_sha256(key64, message),
            hmac_sha256(
                std::span<const std::uint8_t>(digest64),
                std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size())));
  const std::string key65 = repeat('k', 65);
  const Sha256Digest digest65 = sha256(key65);
  EXPECT_EQ(hmac_sha256(key65, message),
            hmac_sha256(
                std::span<const std::uint8_t>(digest65),
                std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size())));
  // Keys are not confused with their zero-padded forms beyond the block.
  EXPECT_EQ(hmac_sha256("key", message), hmac_sha256(std::string("key\0", 4), message));
  // HMAC pads the 63-byte key with one zero, so the two padded blocks differ only in their last
  // byte, 'k' against 0.
  EXPECT_NE(hmac_sha256(repeat('k', 64), message), hmac_sha256(repeat('k', 63), message));
}

TEST(ConstantTimeEquals, ComparesWholeTexts) {
  struct Case {
    // Views carry their own length, so the rows built with length 3 keep the bytes after the
    // embedded zero. A comparison that stopped at the zero would wrongly find those two equal.
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"", "", true},        {"abc", "abc", true},
      {"abc", "abd", false}, {"abc", "ab", false},
      {"", "a", false},      {std::string_view("a\0b", 3), std::string_view("a\0c", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(constant_time_equals(c.a, c.b), c.equal) << c.a << " vs " << c.b;
  }
}

}  // namespace
}  // namespace lirn::crypto
