/*
 * Parses minisign keys and signatures into fixed-size arrays and checks a message or a file
 * against them through OpenSSL. Text passes through trim, lines_of and base64_decode, and lengths
 * are tested before bytes are copied out. Both verify functions begin with check_key_and_comment
 * and end in ed25519_verify over either the raw bytes or their BLAKE2b-512 hash, as the
 * signature's prehashed flag says. No state is kept between calls, and a failure comes back as a
 * VerifyError.
 */
#include "framework/updater/minisign.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "common/crypto/base64.h"

namespace lirn::framework::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The closing space belongs to the prefix: its length is what parse_minisign_signature cuts off,
// and the rest must match the signed text byte for byte.
constexpr std::string_view kTrusted = "trusted comment: ";

VerifyError malformed_key() {
  return {VerifyError::Kind::malformed_key,
          "The update key in Lirn's configuration is not a valid public key."};
}
VerifyError malformed_signature() {
  return {VerifyError::Kind::malformed_signature,
          "The update's signature is malformed, so it was not installed."};
}
// Hashing failures and an oversized legacy file end here too, so a check that cannot be completed
// counts as not verified.
VerifyError bad_signature() {
  return {VerifyError::Kind::bad_signature,
          "The update's signature does not verify, so it was not installed."};
}

std::string_view trim(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
    s.remove_prefix(1);
  }
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// The lines of `text` without their line ends; a final empty line dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    // With no newline left, nl is npos and substr takes the whole rest. Blank lines inside the
    // text are kept, so they count towards the line totals the parsers test.
    std::string_view line = text.substr(0, nl);
    // One carriage return goes, so a CRLF file does not carry it into the signed trusted comment.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

bool ed25519_verify(const MinisignPublicKey& key, std::span<const std::uint8_t> sig,
                    std::span<const std::uint8_t> message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // Ed25519 does its own hashing, so OpenSSL wants a null digest here and the one-shot
  // EVP_DigestVerify below.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // The result is 1 for a match, 0 for a mismatch and may be negative on error, so only 1 passes.
  return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), message.data(), message.size()) == 1;
}

std::expected<void, VerifyError> check_key_and_comment(const MinisignPublicKey& key,
                                                       const MinisignSignature& sig) {
  // The id only tells keys apart and gives a clearer message; a matching id proves nothing until
  // the signatures verify.
  if (sig.key_id != key.key_id) {
    return std::unexpected(
        VerifyError{VerifyError::Kind::wrong_key,
                    "The update was signed with a different key, so it was not installed."});
  }
  // The trusted comment is signed too: signature bytes followed by its text.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  // A 10-byte comment gives 64 + 10 = 74 signed bytes. Covering the signature ties the comment to
  // it, so a comment taken from another signature fails.
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (!ed25519_verify(key, sig.global_signature, global)) return std::unexpected(bad_signature());
  return {};
}

}  // namespace

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  auto decoded = crypto::base64_decode(trim(text));
  if (!decoded) return std::nullopt;
  return std::vector<std::uint8_t>(decoded->begin(), decoded->end());
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  return crypto::base64_encode(bytes);
}

std::expected<MinisignPublicKey, VerifyError> parse_minisign_public_key(std::string_view text) {
  auto lines = lines_of(trim(text));
  // Whitespace alone trims to nothing and yields no lines, which would leave lines.back() below
  // without an element.
  if (lines.empty() || lines.size() > 2) return std::unexpected(malformed_key());
  if (lines.size() == 2 && !lines[0].starts_with(kUntrusted))
    return std::unexpected(malformed_key());
  auto bytes = base64_decode(lines.back());
  // 42 = 2 algorithm bytes + 8 id bytes + 32 key bytes, hence the copies from offsets 2 and 10
  // below.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return std::unexpected(malformed_key());
  }
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

std::expected<MinisignPublicKey, VerifyError> decode_configured_public_key(
    std::string_view base64_text) {
  auto file = base64_decode(base64_text);
  if (!file) return std::unexpected(malformed_key());
  return parse_minisign_public_key(
      std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

std::expected<MinisignSignature, VerifyError> parse_minisign_signature(std::string_view text) {
  auto lines = lines_of(trim(text));
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected(malformed_signature());
  }
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // 74 = 2 + 8 + 64, the layout the copies from offsets 2 and 10 rely on; the global signature has
  // no header.
  if (!sig || sig->size() != 74 || !global || global->size() != 64)
    return std::unexpected(malformed_signature());
  MinisignSignature out;
  if ((*sig)[0] == 'E' && (*sig)[1] == 'D')
    out.prehashed = true;
  else if ((*sig)[0] == 'E' && (*sig)[1] == 'd')
    out.prehashed = false;
  else
    return std::unexpected(malformed_signature());
  std::memcpy(out.key_id.data(), sig->data() + 2, 8);
  std::memcpy(out.signature.data(), sig->data() + 10, 64);
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(out.global_signature.data(), global->data(), 64);
  return out;
}

std::expected<void, VerifyError> verify_minisign(const MinisignPublicKey& key,
                                                 const MinisignSignature& sig,
                                                 std::span<const std::uint8_t> message) {
  if (auto r = check_key_and_comment(key, sig); !r) return r;
  if (!sig.prehashed) {
    if (!ed25519_verify(key, sig.signature, message)) return std::unexpected(bad_signature());
    return {};
  }
  // The signature covers this 64-byte hash, so ed25519_verify gets the digest in place of the
  // message.
  std::array<std::uint8_t, 64> digest{};
  unsigned int length = 0;
  if (EVP_Digest(message.data(), message.size(), digest.data(), &length, EVP_blake2b512(),
                 nullptr) != 1 ||
      length != 64) {
    return std::unexpected(bad_signature());
  }
  if (!ed25519_verify(key, sig.signature, digest)) return std::unexpected(bad_signature());
  return {};
}

std::expected<void, VerifyError> verify_minisign_file(const MinisignPublicKey& key,
                                                      const MinisignSignature& sig,
                                                      const std::filesystem::path& path,
                                                      std::uint64_t max_legacy_bytes) {
  // Done before the file is opened, so a wrong key or altered comment costs no reading.
  if (auto r = check_key_and_comment(key, sig); !r) return r;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(VerifyError{
        VerifyError::Kind::unreadable,
        "The downloaded update could not be read: " + std::string(std::strerror(errno))});
  }
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  if (sig.prehashed && (!md || EVP_DigestInit_ex(md.get(), EVP_blake2b512(), nullptr) != 1)) {
    ::close(fd);
    return std::unexpected(bad_signature());
  }
  std::vector<std::uint8_t> whole;
  std::vector<std::uint8_t> buffer(1 << 16);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may overwrite errno, so it is saved for the message.
      int e = errno;
      ::close(fd);
      return std::unexpected(
          VerifyError{VerifyError::Kind::unreadable,
                      "The downloaded update could not be read: " + std::string(std::strerror(e))});
    }
    if (n == 0) break;
    // A prehashed file is folded into the hash chunk by chunk, so memory stays at one 64 KiB
    // buffer whatever its size.
    if (sig.prehashed) {
      EVP_DigestUpdate(md.get(), buffer.data(), static_cast<std::size_t>(n));
    } else {
      // Tested before the append, so whole never grows past the limit; a file of exactly
      // max_legacy_bytes still passes.
      if (whole.size() + static_cast<std::size_t>(n) > max_legacy_bytes) {
        ::close(fd);
        return std::unexpected(bad_signature());
      }
      whole.insert(whole.end(), buffer.begin(), buffer.begin() + n);
    }
  }
  ::close(fd);
  if (!sig.prehashed) {
    if (!ed25519_verify(key, sig.signature, whole)) return std::unexpected(bad_signature());
    return {};
  }
  std::array<std::uint8_t, 64> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(md.get(), digest.data(), &length) != 1 || length != 64) {
    return std::unexpected(bad_signature());
  }
  if (!ed25519_verify(key, sig.signature, digest)) return std::unexpected(bad_signature());
  return {};
}

}  // namespace lirn::framework::updater
