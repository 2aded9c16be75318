#include "workspace_index/variants.h"

#include <algorithm>
#include <limits>

#include "workspace_index/unicode.h"

namespace lirn::workspace_index {
namespace {

// Hands vocabulary rows to the terms still taking them (k >= 1 and fewer
// than 30000 rows of their own length window seen). Each term looks only at
// the rows its window admits and stops after 30000 of them, exactly as a
// separate length-filtered query per term would.
class VariantPass {
  static_assert(kMaxQueryTerms <= 32, "one bit per query term");

 public:
  explicit VariantPass(std::vector<FuzzyTerm>& terms) : terms_(terms) {
    for (std::size_t i = 0; i < terms_.size(); ++i) {
      const auto& t = terms_[i];
      if (t.k == 0) continue;
      const std::size_t n = t.scalars.size();
      const std::size_t hi = n + t.k;
      if (wanted_.size() <= hi) wanted_.resize(hi + 1, 0);
      for (std::size_t len = n > t.k ? n - t.k : 0; len <= hi; ++len)
        wanted_[len] |= std::uint32_t{1} << i;
      ++open_;
    }
  }
  bool done() const { return open_ == 0; }
  bool wants(std::size_t length) const { return length < wanted_.size() && wanted_[length]; }

  // One row of `m` characters, in the vocabulary table's order.
  void offer(std::string_view term, std::size_t m, std::int64_t doc, SearchStats* stats) {
    if (!wants(m)) return;
    if (stats) ++stats->vocabulary_rows;
    const bool ascii = term.size() == m;
    bool decoded = false;
    for (std::uint32_t bits = wanted_[m]; bits; bits &= bits - 1) {
      auto& t = terms_[static_cast<std::size_t>(std::countr_zero(bits))];
      if (++t.rows_seen == kVocabularyRowLimit) close(t);
      if (term == t.text) continue;
      if (stats) ++stats->levenshtein_calls;
      std::optional<std::size_t> d;
      if (ascii) {
        d = t.matcher.distance_ascii(term);
      } else {
        if (!decoded) {
          scratch_.clear();
          for (std::size_t pos = 0; pos < term.size();) scratch_.push_back(next_scalar(term, pos));
          decoded = true;
        }
        d = t.matcher.distance(scratch_);
      }
      if (d) t.accepted.emplace_back(std::string(term), doc);
    }
  }

 private:
  void close(const FuzzyTerm& t) {
    const std::uint32_t bit = std::uint32_t{1} << static_cast<std::size_t>(&t - terms_.data());
    const std::size_t n = t.scalars.size();
    for (std::size_t len = n > t.k ? n - t.k : 0; len <= n + t.k; ++len) wanted_[len] &= ~bit;
    --open_;
  }

  std::vector<FuzzyTerm>& terms_;
  std::vector<std::uint32_t> wanted_;  // per length in characters, the terms taking it
  std::size_t open_ = 0;
  std::u32string scratch_;
};

std::pair<std::size_t, std::size_t> length_window(const std::vector<FuzzyTerm>& terms) {
  std::size_t low = std::numeric_limits<std::size_t>::max(), high = 0;
  for (const auto& t : terms) {
    if (t.k == 0) continue;
    low = std::min(low, t.scalars.size() > t.k ? t.scalars.size() - t.k : 0);
    high = std::max(high, t.scalars.size() + t.k);
  }
  return {low, high};
}

}  // namespace

// One pass over the vocabulary table for every term with k >= 1, so repeated
// and multiple terms cost one scan.
std::expected<void, SqliteFailure> collect_variants(Connection& conn, std::vector<FuzzyTerm>& terms,
                                                    SearchStats* stats) {
  auto [low, high] = length_window(terms);
  if (high == 0) return {};
  auto stmt =
      vocabulary_rows(conn, static_cast<std::int64_t>(low), static_cast<std::int64_t>(high));
  if (!stmt) return std::unexpected(stmt.error());
  VariantPass pass(terms);
  while (!pass.done()) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    const std::string_view term = stmt->column_text_view(0);
    pass.offer(term, char_length(term), stmt->column_int(1), stats);
  }
  return {};
}

// The same pass over a vocabulary loaded earlier, offered only the rows of
// the lengths some term wants, still in the table's order: each length's
// rows are marked block by block in a bitmap and read back in order. The
// rows no term wants are never touched, which on a large vocabulary were
// most of a search's memory traffic.
void collect_variants(const Vocabulary& vocabulary, std::vector<FuzzyTerm>& terms,
                      SearchStats* stats) {
  VariantPass pass(terms);
  struct Cursor {
    std::size_t length;
    const std::uint32_t* at;
    const std::uint32_t* end;
  };
  std::vector<Cursor> cursors;
  std::size_t end = 0;  // past the last row any cursor holds
  const auto& start = vocabulary.by_length_start;
  for (std::size_t len = 0; len + 1 < start.size(); ++len) {
    if (!pass.wants(len) || start[len] == start[len + 1]) continue;
    cursors.push_back({len, vocabulary.by_length.data() + start[len],
                       vocabulary.by_length.data() + start[len + 1]});
    end = std::max<std::size_t>(end, vocabulary.by_length[start[len + 1] - 1] + std::size_t{1});
  }
  constexpr std::size_t kBlock = 4096;
  std::array<std::uint64_t, kBlock / 64> marks;
  for (std::size_t base = 0; base < end && !pass.done(); base += kBlock) {
    // Lengths left by terms that have seen their 30000 rows are not marked.
    std::erase_if(cursors, [&](const Cursor& c) { return !pass.wants(c.length); });
    marks.fill(0);
    for (auto& c : cursors) {
      for (; c.at != c.end && *c.at < base + kBlock; ++c.at) {
        const std::size_t bit = *c.at - base;
        marks[bit / 64] |= std::uint64_t{1} << (bit % 64);
      }
    }
    for (std::size_t w = 0; w < marks.size() && !pass.done(); ++w) {
      for (std::uint64_t word = marks[w]; word && !pass.done(); word &= word - 1) {
        const auto& row =
            vocabulary.at(base + w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
        pass.offer(vocabulary.term(row), row.length, row.doc, stats);
      }
    }
  }
}
}  // namespace lirn::workspace_index
