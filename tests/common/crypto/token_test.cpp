/*
 * Checks the text forms made from raw bytes: unpadded URL-safe Base64, the token derived from a
 * secret and a document path, and the random secrets, nonces and export ids. Base64 comes first
 * because the token uses its alphabet. Token tests then cover fixed answers, sensitivity to each
 * input, and the form check that accepts or refuses a text as a token. Random values have no fixed
 * answer, so only their length, alphabet and difference are tested.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/crypto/base64url.h"
#include "common/crypto/document_token.h"
#include "common/crypto/random.h"

namespace lirn::crypto {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64Url, EncodesEveryRemainderWithoutFill) {
  // Without fill, 1, 2 or 3 input bytes give 2, 3 or 4 characters. For fb ff fe the 24 bits split
  // into 62, 63, 63, 62, hence "-__-"; the single byte ff gives 63 and then 48, hence "_w".
  struct Case {
    std::vector<std::uint8_t> in;
    const char* out;
  } cases[] = {
      {bytes_of(""), ""},
      {bytes_of("f"), "Zg"},
      {bytes_of("fo"), "Zm8"},
      {bytes_of("foo"), "Zm9v"},
      {bytes_of("foob"), "Zm9vYg"},
      {bytes_of("fooba"), "Zm9vYmE"},
      {bytes_of("foobar"), "Zm9vYmFy"},
      // 62 and 63 are the two characters that differ from standard Base64.
      {{0xfb, 0xff, 0xfe}, "-__-"},
      {{0xff}, "_w"},
      {{0xfb, 0xef}, "--8"},
  };
  for (const auto& c : cases) EXPECT_EQ(base64url_encode(c.in), c.out);
}

constexpr std::string_view kSecret =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(DocumentToken, KnownAnswers) {
  // Reference values from an independent HMAC-SHA256 and Base64 implementation.
  struct Case {
    // Paths count as raw UTF-8 bytes. The literal with \x9c is split in two because the "be" after
    // it would otherwise be read as further hex digits.
    std::string_view path;
    const char* token;
  } cases[] = {
      {"/home/me/notes/plan.md", "g6-6bk6hvh91d2J2"},
      {"/tmp/a.md", "NPg_zZlNfAe7i3Ca"},
      {"/home/me/Notizen/\xc3\x9c"
       "ber.md",
       "f_l-5NFF5fMjGupk"},
      {"", "CBJH3Gi7f6-_EyIA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(derive_document_token(kSecret, c.path), c.token) << c.path;
  }
}

TEST(DocumentToken, IsStableAndChangesWithEitherInput) {
  const std::string path = "/home/me/notes/plan.md";
  const std::string token = derive_document_token(kSecret, path);
  EXPECT_EQ(derive_document_token(kSecret, path), token);

  std::string other_secret(kSecret);
  // Only the final character changes, from 'f' to '0', so a derivation that ignored the tail of
  // the secret would fail here.
  other_secret.back() = '0';
  EXPECT_NE(derive_document_token(other_secret, path), token);
  std::string other_path = path;
  // Index 6 is the 'm' of "me", so the paths differ only in letter case and must still get
  // different tokens.
  other_path[6] = 'M';
  EXPECT_NE(derive_document_token(kSecret, other_path), token);

  // Many paths: always 16 characters of the URL-safe alphabet.
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    std::string t = derive_document_token(kSecret, "/notes/" + std::to_string(i) + ".md");
    EXPECT_EQ(t.size(), kDocumentTokenLength);
    EXPECT_EQ(t.find_first_of("+/="), std::string::npos) << t;
    EXPECT_TRUE(is_document_token(t)) << t;
    seen.insert(t);
  }
  // Sixteen characters of 6 bits carry 96 bits, so a repeat among 2000 paths would point to a
  // broken derivation rather than chance.
  EXPECT_EQ(seen.size(), 2000u);
}

TEST(DocumentToken, FormCheck) {
  struct Case {
    // A view can hold the row with an embedded zero at its full 16 bytes, so that row is refused
    // for its character and not for its length.
    std::string_view text;
    bool ok;
  } cases[] = {
      {"g6-6bk6hvh91d2J2", true},
      {"________________", true},
      {"g6-6bk6hvh91d2J", false},    // 15
      {"g6-6bk6hvh91d2J2x", false},  // 17
      {"g6+6bk6hvh91d2J2", false},
      {"g6/6bk6hvh91d2J2", false},
      {"g6-6bk6hvh91d2J=", false},
      {"g6-6bk6hvh91d2J.", false},
      {std::string_view("g6-6bk6hvh91d2J\0", 16), false},
      {"", false},
      // The 43-character form of a whole MAC is not a token.
      {"g6-6bk6hvh91d2J2g6-6bk6hvh91d2J2g6-6bk6hvh9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_document_token(c.text), c.ok) << c.text;
}

TEST(RandomSecrets, HaveTheirFormsAndDiffer) {
  struct Case {
    const char* name;
    std::expected<std::string, std::string> (*make)();
    std::size_t length;
  } cases[] = {
      {"secret", random_secret_text, 64},
      {"nonce", random_nonce, 64},
      {"export id", random_export_id, 16},
  };
  for (const auto& c : cases) {
    auto first = c.make();
    auto second = c.make();
    // Each generator can report failure, so both results must be asserted before they are
    // dereferenced below.
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(first->size(), c.length) << c.name;
    EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos) << *first;
    EXPECT_NE(*first, *second) << c.name;
  }
  // A request for no bytes must succeed with an empty result, not an error.
  EXPECT_EQ(random_bytes(0)->size(), 0u);
}

}  // namespace
}  // namespace lirn::crypto
