/*
 * Runs a query through stages that widen from name prefixes to any prefix, then to substrings and
 * near variants, and turns the best documents into hits. Each stage appends candidates tagged with
 * its number to one list, where a document may appear several times; two sorts then reduce that
 * list to one entry per document in final order. Paths, names and snippets are read only for the
 * documents that survive the limit. All statements share the read transaction that ReadScope opens
 * or finds open, so the later lookups see the same content as the ranking.
 */
#include "workspace_index/search.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <unordered_set>

#include "workspace_index/snippet.h"
#include "workspace_index/substring.h"
#include "workspace_index/unicode.h"
#include "workspace_index/variants.h"

namespace lirn::workspace_index {
namespace {

// Adds the time of its scope to a stats field, when stats are asked for.
class StageTimer {
 public:
  // A null sink makes the timer do nothing on leaving, so callers need no branch of their own.
  explicit StageTimer(double* sink) : sink_(sink), start_(std::chrono::steady_clock::now()) {}
  ~StageTimer() {
    if (sink_)
      *sink_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  double* sink_;
  std::chrono::steady_clock::time_point start_;
};

constexpr const char* kDocumentStatement = "SELECT rel_path, name FROM documents WHERE id = ?1";
constexpr const char* kBodyStatement = "SELECT body FROM docs_fts WHERE rowid = ?1";

// Opens a read transaction unless the caller holds one; ends it on leaving.
class ReadScope {
 public:
  // A transaction the caller already holds is used as it is and left open. When BEGIN fails, own_
  // is cleared so that the destructor does not commit.
  explicit ReadScope(Connection& conn) : conn_(conn), own_(!conn.in_transaction()) {
    if (!own_) return;
    if (auto r = conn_.exec("BEGIN"); !r) {
      own_ = false;
      failure_ = r.error();
    }
  }
  ~ReadScope() {
    // SQLite may roll a transaction back by itself on some errors, so the state is asked for again
    // before the COMMIT.
    if (own_ && conn_.in_transaction()) (void)conn_.exec("COMMIT");
  }
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;
  explicit operator bool() const { return !failure_; }
  // Valid only when the scope tests false; otherwise the optional is empty.
  const SqliteFailure& failure() const { return *failure_; }

 private:
  Connection& conn_;
  bool own_;
  std::optional<SqliteFailure> failure_;
};

// Appends the ranked rows under the given stage number. Rows already found by an earlier stage are
// added again; the sorts in search_index settle which entry counts.
std::expected<void, SqliteFailure> run_ranked_match(Connection& conn, std::string_view expression,
                                                    std::int64_t row_limit, std::uint8_t stage,
                                                    std::vector<RankedCandidate>& out,
                                                    SearchStats* stats) {
  if (stats) ++stats->ranked_runs;
  auto ranked = ranked_matches(conn, expression, row_limit);
  if (!ranked) return std::unexpected(ranked.error());
  for (const auto& [id, rank] : *ranked) out.push_back({id, rank, stage});
  return {};
}

}  // namespace

std::expected<std::vector<SearchHit>, IndexError> search_index(Connection& conn,
                                                               std::string_view root,
                                                               std::string_view query,
                                                               std::uint64_t limit,
                                                               const SearchOptions& options) {
  SearchStats* stats = options.stats;
  // Counted in characters after trimming, so a single letter between spaces gives no hits rather
  // than an error.
  if (scalar_count(trim_unicode(query)) < 2) return std::vector<SearchHit>{};
  const std::vector<std::string> terms = tokenize_query(query);
  // A query of separators alone, such as "--", passes the length check but leaves no terms.
  if (terms.empty()) return std::vector<SearchHit>{};

  const auto fail = [](const SqliteFailure& f) { return std::unexpected(IndexError::sqlite(f)); };
  // One read transaction for every statement of the search: one snapshot for
  // all stages, and the WAL read lock taken once instead of per statement.
  const ReadScope read(conn);
  if (!read) return fail(read.failure());
  if (auto r = ensure_rank_functions(conn); !r) return fail(r.error());
  const RankLengthsScope lengths(options.lengths);

  std::vector<RankedCandidate> candidates;
  std::optional<StageTimer> timer;
  timer.emplace(stats ? &stats->ranked_seconds : nullptr);
  // Hits are ordered by stage first and a document counts at its earliest
  // stage, so once the stages run so far name `limit` distinct documents the
  // later ones cannot change the answer; skipping them spares ranking every
  // match of a frequent word in the wider stages.
  std::unordered_set<std::int64_t> distinct;
  // Marks how far the list has been counted, so each call of filled() adds only the candidates
  // that came since the last one.
  std::size_t counted = 0;
  const auto filled = [&] {
    for (; counted < candidates.size(); ++counted) distinct.insert(candidates[counted].id);
    return !options.every_stage && distinct.size() >= limit;
  };
  if (auto r =
          run_ranked_match(conn, build_match_expression(terms, "name"), 200, 1, candidates, stats);
      !r)
    return fail(r.error());
  bool full = filled();
  if (!full) {
    if (auto r = run_ranked_match(conn, build_match_expression(terms, std::nullopt), 200, 2,
                                  candidates, stats);
        !r)
      return fail(r.error());
    full = filled();
  }
  bool wants_variants = false;
  // One term long enough to allow an edit is reason enough to fetch the vocabulary, even when the
  // limit is already filled, because variants also feed the matched terms and snippets.
  for (const auto& term : terms) wants_variants |= allowed_distance(to_scalars(term).size()) > 0;
  std::shared_ptr<const Vocabulary> kept;
  if (wants_variants && options.vocabulary) {
    auto vocabulary = options.vocabulary(conn);
    if (!vocabulary) return fail(vocabulary.error());
    kept = *vocabulary;
  }
  if (auto tri = trigram_terms(terms); !full && !tri.empty()) {
    if (stats) ++stats->ranked_runs;
    // Only when the variants need the vocabulary anyway: reading it costs
    // more than the bodies of most substring searches.
    const Vocabulary* narrowing =
        kept && options.vocabulary_current && kept->complete ? kept.get() : nullptr;
    auto ranked = substring_matches(conn, tri, 100, options.lengths, narrowing);
    if (!ranked) return fail(ranked.error());
    // Substring matches and variants share stage 3, so between them only the rank decides.
    for (const auto& [id, rank] : *ranked) candidates.push_back({id, rank, 3});
  }

  std::vector<FuzzyTerm> fuzzy(terms.size());
  for (std::size_t i = 0; i < terms.size(); ++i) {
    fuzzy[i].text = terms[i];
    fuzzy[i].scalars = to_scalars(terms[i]);
    fuzzy[i].k = allowed_distance(fuzzy[i].scalars.size());
    fuzzy[i].matcher = DistanceMatcher(fuzzy[i].scalars, fuzzy[i].k);
  }
  // Resetting runs the destructor, which books the elapsed time to the stage just ended before the
  // next timer starts.
  timer.reset();
  timer.emplace(stats ? &stats->vocabulary_seconds : nullptr);
  // Without a provider, or when it hands back a null pointer, the variants are collected through
  // the connection instead.
  if (kept) {
    collect_variants(*kept, fuzzy, stats);
  } else if (auto r = collect_variants(conn, fuzzy, stats); !r) {
    return fail(r.error());
  }
  timer.reset();
  timer.emplace(stats ? &stats->ranked_seconds : nullptr);
  std::vector<std::string> fuzzy_terms;
  for (auto& t : fuzzy) {
    if (t.accepted.empty()) continue;
    // The variants with the largest second value survive the cut to eight; the stable sort leaves
    // ties in the order they were collected.
    std::stable_sort(t.accepted.begin(), t.accepted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (t.accepted.size() > kMaxVariantsPerTerm) t.accepted.resize(kMaxVariantsPerTerm);
    std::vector<std::string> variants;
    for (auto& [term, doc] : t.accepted) variants.push_back(term);
    // The variants still count as matched terms (snippets, highlights).
    if (!full)
      if (auto r =
              run_ranked_match(conn, build_exact_expression(variants), 100, 3, candidates, stats);
          !r)
        return fail(r.error());
    for (auto& v : variants) fuzzy_terms.push_back(std::move(v));
  }

  timer.reset();
  timer.emplace(stats ? &stats->assembly_seconds : nullptr);
  const auto rank_less = [](double a, double b) { return a < b; };  // NaN compares equal
  // Groups the entries by document with the earliest stage and then the lowest rank in front, so
  // the loop below can keep the first of each group. A document with entries (stage 3, -9) and
  // (stage 1, -2) is kept as (1, -2): a better rank never makes up for a later stage.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](const RankedCandidate& a, const RankedCandidate& b) {
                     if (a.id != b.id) return a.id < b.id;
                     if (a.stage != b.stage) return a.stage < b.stage;
                     return rank_less(a.rank, b.rank);
                   });
  std::vector<RankedCandidate> best;
  for (const auto& c : candidates) {
    if (best.empty() || best.back().id != c.id) best.push_back(c);
  }
  // Entries equal in stage and rank keep the ascending id order of the previous sort, so equal
  // hits do not change places between runs.
  std::stable_sort(best.begin(), best.end(),
                   [&](const RankedCandidate& a, const RankedCandidate& b) {
                     if (a.stage != b.stage) return a.stage < b.stage;
                     return rank_less(a.rank, b.rank);
                   });
  // The cast loses nothing, since limit is below best.size() here.
  if (best.size() > limit) best.resize(static_cast<std::size_t>(limit));

  std::vector<std::string> matched;
  std::size_t own = 0;  // the query's own terms among them, first
  for (const std::vector<std::string>* list :
       {&terms, static_cast<const std::vector<std::string>*>(&fuzzy_terms)}) {
    for (const auto& t : *list) {
      // Only neighbouring repeats are removed: "foo foo bar" gives foo, bar and own = 2, while
      // "foo bar foo" keeps all three. make_snippet skips the remaining repeats itself.
      if (matched.empty() || matched.back() != t) matched.push_back(t);
    }
    if (list == &terms) own = matched.size();
  }
  // Keeps the positions of matched, so own marks the same boundary in both lists.
  std::vector<std::string> lowered;
  for (const auto& t : matched) lowered.push_back(to_lower_text(t));

  std::vector<SearchHit> hits;
  for (const auto& c : best) {
    SearchHit hit;
    {
      auto doc = conn.cached(kDocumentStatement);
      if (!doc) return fail(doc.error());
      doc->bind(1, c.id);
      auto row = doc->step();
      if (!row) return fail(row.error());
      // A candidate without a documents row is skipped, so there can be fewer hits than the limit
      // allows.
      if (!*row) continue;
      hit.path = std::string(root);
      hit.path += '/';
      hit.path += doc->column_text_view(0);
      hit.name = doc->column_text(1);
    }
    {
      auto sel = conn.cached(kBodyStatement);
      if (!sel) return fail(sel.error());
      sel->bind(1, c.id);
      auto row = sel->step();
      if (!row) return fail(row.error());
      // With no body row, or no line that holds a term, the snippet stays empty; a match in the
      // name alone can end this way.
      if (*row) hit.snippet = make_snippet(sel->column_text_view(0), lowered, own);
    }
    // Each hit gets the terms of the whole search, not just those found in its own document.
    hit.matchedTerms = matched;
    // Lower ranks are better, so the sign is turned to make higher scores better. The stage is not
    // part of the score: sorting hits by score again could put a stage 2 hit above a stage 1 hit.
    hit.score = -c.rank;
    hits.push_back(std::move(hit));
  }
  return hits;
}

}  // namespace lirn::workspace_index
