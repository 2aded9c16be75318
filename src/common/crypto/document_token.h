#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lirn::crypto {

inline constexpr std::size_t kDocumentTokenLength = 16;

// The token of a registered file: the first 12 bytes of
// HMAC-SHA256(key = the registry's token secret text, message = the canonical
// path bytes), in URL-safe Base64, 16 characters. Same secret and path give
// the same token; a new secret gives every file a new token. Cannot fail.
std::string derive_document_token(std::string_view token_secret, std::string_view canonical_path);

// True when `text` has the token form: exactly 16 characters of the URL-safe
// Base64 alphabet. Routes and readers check this before any lookup.
bool is_document_token(std::string_view text);

}  // namespace lirn::crypto
