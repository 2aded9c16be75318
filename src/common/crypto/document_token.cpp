/*
 * Derives a path's token by cutting a keyed hash short and encoding it, and checks whether a text
 * has that form.
 */
#include "common/crypto/document_token.h"

#include <span>

#include "common/crypto/base64url.h"
#include "common/crypto/hmac.h"

namespace lirn::crypto {

namespace {
constexpr std::size_t kTokenMacBytes = 12;  // 12 bytes encode to 16 characters exactly
}

std::string derive_document_token(std::string_view token_secret, std::string_view canonical_path) {
  Sha256Digest mac = hmac_sha256(token_secret, canonical_path);
  return base64url_encode(std::span(mac.data(), kTokenMacBytes));
}

// Checks the form only: a text that passes need not belong to a registered file.
bool is_document_token(std::string_view text) {
  if (text.size() != kDocumentTokenLength) return false;
  for (char c : text) {
    if (kBase64UrlAlphabet.find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace lirn::crypto
