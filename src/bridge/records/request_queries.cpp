/*
 * Reads the query strings of the health and asset requests. form_pairs splits the query and
 * decodes each side, single_field picks one name and rejects repeats, and the two public functions
 * decide whether absence is an error.
 */
#include <utility>
#include <vector>

#include "bridge/records/request_records.h"
#include "common/hex_digit.h"
#include "common/utf8.h"

namespace lirn::bridge {
namespace {

// "+" as a space, "%XX" decoded (a "%" not followed by two hex digits stays),
// then UTF-8 with replacement.
std::string form_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
               hex_digit_value(text[i + 2]) >= 0) {
      // For "%41" this is 4 * 16 + 1 = 65, the letter A. In "a%4" the bounds test fails, so the
      // percent sign is kept.
      bytes += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  // Done after all bytes are decoded, so a character spread over several escapes, such as
  // "%C3%A9", is joined before its UTF-8 is checked.
  return utf8_lossy(bytes);
}

std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t i = 0;
  // The bound includes the size, which is still a valid start for substr; an empty query gives one
  // empty piece, which is skipped.
  while (i <= query.size()) {
    std::size_t j = query.find('&', i);
    if (j == std::string_view::npos) j = query.size();
    const std::string_view piece = query.substr(i, j - i);
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      if (eq == std::string_view::npos) {
        out.emplace_back(form_decode(piece), std::string());
      } else {
        // Only the first "=" splits, so "path=a=b" has the value "a=b".
        out.emplace_back(form_decode(piece.substr(0, eq)), form_decode(piece.substr(eq + 1)));
      }
    }
    i = j + 1;
  }
  return out;
}

// The value of the one field `name`; a second occurrence is an error.
std::expected<std::optional<std::string>, QueryReadError> single_field(std::string_view query,
                                                                       std::string_view name) {
  std::optional<std::string> value;
  for (auto& [key, text] : form_pairs(query)) {
    // Names are compared after decoding, so "%70ath" counts as path and can trigger the duplicate
    // error.
    if (key != name) continue;
    if (value) return std::unexpected(QueryReadError{"duplicate field `" + key + "`"});
    value = std::move(text);
  }
  return value;
}

}  // namespace

std::expected<HealthQuery, QueryReadError> read_health_query(std::string_view query) {
  auto nonce = single_field(query, "nonce");
  if (!nonce) return std::unexpected(nonce.error());
  return HealthQuery{std::move(*nonce)};
}

std::expected<AssetQuery, QueryReadError> read_asset_query(std::string_view query) {
  auto path = single_field(query, "path");
  if (!path) return std::unexpected(path.error());
  // Only an absent field fails here; "path=" passes with an empty string.
  if (!*path) return std::unexpected(QueryReadError{"missing field `path`"});
  return AssetQuery{std::move(**path)};
}

}  // namespace lirn::bridge
