#pragma once

// A query's terms and the FTS5 expressions the search stages match them with.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lirn::workspace_index {

inline constexpr std::size_t kMaxQueryChars = 256;
inline constexpr std::size_t kMaxTermChars = 64;
inline constexpr std::size_t kMaxQueryTerms = 12;

// Lower-cased terms of a query (at most 12 of at most 64 characters).
std::vector<std::string> tokenize_query(std::string_view query);

// `"t" *` per term joined by " OR ", each prefixed by `<column> : ` when a
// column is given.
std::string build_match_expression(const std::vector<std::string>& terms,
                                   std::optional<std::string_view> column);
// `"t"` per term joined by " OR ".
std::string build_exact_expression(const std::vector<std::string>& terms);
std::vector<std::string> trigram_terms(const std::vector<std::string>& terms);
// A term as an FTS5 string, its quotes doubled.
std::string quote_term(std::string_view term);

}  // namespace lirn::workspace_index
