/*
 * Hashes with SHA-256 through OpenSSL, in one call or piece by piece through Sha256Stream. A
 * stream owns a heap context that is made ready on construction and again by finish_hex, so one
 * stream can hash several texts in turn.
 */
#include "common/crypto/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <utility>

#include "common/crypto/hex.h"

namespace lirn::crypto {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256Digest digest{};
  unsigned int size = 0;
  // Fails only when OpenSSL cannot allocate; there is nothing sound to return.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
      size != digest.size()) {
    std::abort();
  }
  return digest;
}

Sha256Digest sha256(std::string_view bytes) {
  return sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string sha256_hex(std::string_view bytes) { return hex_lower(sha256(bytes)); }

struct Sha256Stream::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
};

namespace {

// As in sha256(): fails only when OpenSSL cannot allocate.
void check(int ok) {
  if (ok != 1) std::abort();
}

}  // namespace

Sha256Stream::Sha256Stream() : context_(new Context) {
  if (context_->md == nullptr) std::abort();
  check(EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr));
}

// A moved-from stream holds a null context_, so the OpenSSL context is freed only when there is
// one; delete accepts null.
Sha256Stream::~Sha256Stream() {
  if (context_) EVP_MD_CTX_free(context_->md);
  delete context_;
}

// Leaves `other` without a context: it may be destroyed or assigned to, but update and finish_hex
// need one.
Sha256Stream::Sha256Stream(Sha256Stream&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)) {}

Sha256Stream& Sha256Stream::operator=(Sha256Stream&& other) noexcept {
  // The old context goes to `other`, whose destructor frees it; self-assignment changes nothing.
  std::swap(context_, other.context_);
  return *this;
}

void Sha256Stream::update(std::string_view bytes) {
  check(EVP_DigestUpdate(context_->md, bytes.data(), bytes.size()));
}

std::string Sha256Stream::finish_hex() {
  Sha256Digest digest{};
  unsigned int size = 0;
  check(EVP_DigestFinal_ex(context_->md, digest.data(), &size));
  if (size != digest.size()) std::abort();
  // Finalizing ends the computation, so the context must be initialised again before the next
  // update.
  check(EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr));
  return hex_lower(digest);
}

}  // namespace lirn::crypto
