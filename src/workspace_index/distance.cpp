#include "workspace_index/distance.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace lirn::workspace_index {

std::size_t allowed_distance(std::size_t n) {
  return static_cast<std::size_t>(std::floor(static_cast<double>(n) * 0.15 + 0.5));
}

std::optional<std::size_t> bounded_levenshtein(const std::u32string& a, const std::u32string& b,
                                               std::size_t k) {
  const std::size_t n = a.size(), m = b.size();
  if ((n > m ? n - m : m - n) > k) return std::nullopt;
  // Only cells within k of the diagonal can lie on a path costing at most k,
  // so the rest of the table is never filled: they count as k + 1.
  const std::size_t over = k + 1;
  thread_local std::vector<std::size_t> prev, cur;
  prev.assign(m + 2, over);
  cur.assign(m + 2, over);
  for (std::size_t j = 0; j <= std::min(m, k); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    const std::size_t lo = i > k ? i - k : 1;
    const std::size_t hi = std::min(m, i + k);
    cur[lo - 1] = lo == 1 ? std::min(i, over) : over;
    std::size_t row_min = cur[lo - 1];
    for (std::size_t j = lo; j <= hi; ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost, over});
      row_min = std::min(row_min, cur[j]);
    }
    cur[hi + 1] = over;
    if (row_min > k) return std::nullopt;
    std::swap(prev, cur);
  }
  if (prev[m] > k) return std::nullopt;
  return prev[m];
}

DistanceMatcher::DistanceMatcher(std::u32string term, std::size_t k)
    : term_(std::move(term)), k_(k) {
  if (term_.size() > 64) return;
  for (std::size_t i = 0; i < term_.size(); ++i) {
    const char32_t c = term_[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (c < 128) {
      ascii_[c] |= bit;
      continue;
    }
    auto it =
        std::find_if(others_.begin(), others_.end(), [&](const auto& e) { return e.first == c; });
    if (it == others_.end())
      others_.emplace_back(c, bit);
    else
      it->second |= bit;
  }
}

std::uint64_t DistanceMatcher::mask_of(char32_t c) const {
  if (c < 128) return ascii_[c];
  for (const auto& [ch, mask] : others_)
    if (ch == c) return mask;
  return 0;
}

template <typename Chars>
std::optional<std::size_t> DistanceMatcher::run(const Chars& candidate) const {
  const std::size_t m = term_.size(), n = candidate.size();
  if ((m > n ? m - n : n - m) > k_) return std::nullopt;
  if (m == 0) return n;
  if (m > 64) {
    std::u32string other;
    for (auto c : candidate) other.push_back(static_cast<char32_t>(c));
    return bounded_levenshtein(term_, other, k_);
  }
  // One column of the distance table per candidate character, kept as the
  // signs of its vertical differences; `score` follows the bottom cell.
  std::uint64_t pv = ~std::uint64_t{0}, mv = 0;
  const std::uint64_t last = std::uint64_t{1} << (m - 1);
  std::size_t score = m, absent = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const std::uint64_t eq = mask_of(static_cast<char32_t>(candidate[j]));
    // A character the term lacks costs an edit on any alignment.
    if (eq == 0 && ++absent > k_) return std::nullopt;
    const std::uint64_t xv = eq | mv;
    const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
    std::uint64_t ph = mv | ~(xh | pv);
    std::uint64_t mh = pv & xh;
    if (ph & last)
      ++score;
    else if (mh & last)
      --score;
    ph = (ph << 1) | 1;
    mh <<= 1;
    pv = mh | ~(xv | ph);
    mv = ph & xv;
    // Each character left can lower the distance by one at most.
    if (score > k_ + (n - j - 1)) return std::nullopt;
  }
  if (score > k_) return std::nullopt;
  return score;
}

std::optional<std::size_t> DistanceMatcher::distance(std::u32string_view candidate) const {
  return run(candidate);
}

std::optional<std::size_t> DistanceMatcher::distance_ascii(std::string_view candidate) const {
  return run(candidate);
}

}  // namespace lirn::workspace_index
