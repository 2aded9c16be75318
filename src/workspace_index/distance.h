#pragma once

// Edit distance of a candidate word from a query term, within a bound.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lirn::workspace_index {

// floor(0.15 n + 0.5): the edit distance allowed for a term of n characters.
std::size_t allowed_distance(std::size_t n);
// Levenshtein distance when it is at most `k`, else nothing.
std::optional<std::size_t> bounded_levenshtein(const std::u32string& a, const std::u32string& b,
                                               std::size_t k);

// The Levenshtein distance of candidates from one fixed term, when at most
// `k` (the same answer as bounded_levenshtein). Terms of up to 64 characters
// keep one bit per character and take a candidate a character at a time.
class DistanceMatcher {
 public:
  DistanceMatcher() = default;
  DistanceMatcher(std::u32string term, std::size_t k);
  std::optional<std::size_t> distance(std::u32string_view candidate) const;
  // A candidate of ASCII bytes only.
  std::optional<std::size_t> distance_ascii(std::string_view candidate) const;

 private:
  template <typename Chars>
  std::optional<std::size_t> run(const Chars& candidate) const;
  std::uint64_t mask_of(char32_t c) const;

  std::u32string term_;
  std::size_t k_ = 0;
  std::uint64_t ascii_[128] = {};
  std::vector<std::pair<char32_t, std::uint64_t>> others_;
};

}  // namespace lirn::workspace_index
