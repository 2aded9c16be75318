// The vocabulary the manager keeps for fuzzy search follows every change
// without being read again, and stays what a fresh read would give.
#include <gtest/gtest.h>

#include <random>

#include "fixture.h"
#include "workspace_index/manager.h"
#include "workspace_index/search.h"
#include "workspace_index/serialize.h"

namespace lirn::workspace_index::test {
namespace {

// The rows with the per-length lists fuzzy search reads them through.
struct Rows {
  // Term and document of each row, in the vocabulary's own order; the same rows in another
  // sequence compare as different.
  std::vector<std::pair<std::string, std::int64_t>> rows;
  // Compared along with the rows, since a change could leave the rows right and these lists stale.
  std::vector<std::uint32_t> by_length, by_length_start;
  bool operator==(const Rows&) const = default;
};
// gtest calls this for failure messages; the row count keeps them short.
void PrintTo(const Rows& r, std::ostream* os) { *os << r.rows.size() << " rows"; }

// Copies the terms into strings of its own, so the result can outlive the vocabulary, as it must
// in fresh_rows, where that is a temporary.
Rows rows_of(const Vocabulary& v) {
  Rows out{{}, v.by_length, v.by_length_start};
  for (std::size_t at = 0; at < v.order.size(); ++at)
    out.rows.emplace_back(std::string(v.term(v.at(at))), v.at(at).doc);
  return out;
}

// Reads the index file through a separate reader, past the manager's kept copy, and so does not
// raise the manager's load counter.
Rows fresh_rows(WorkspaceIndexManager& m, const std::string& ws) {
  auto reader = open_reader(m.read_snapshot(ws).value().index_file).value();
  return rows_of(load_vocabulary(reader).value());
}

// The first search loads the vocabulary; from then on each step's change must be carried into that
// copy, which is then compared with a fresh read of the file.
TEST(KeptVocabulary, FollowsRandomChangesWithoutReloading) {
  IndexFixture fx;
  fx.write("start.md", "garden notes");
  WorkspaceIndexManager m;
  m.open_workspace_index(fx.cache, fx.ws);
  ASSERT_TRUE(m.reconcile_workspace_index(fx.ws));
  ASSERT_TRUE(m.search_workspace_index(fx.ws, "gardens", 20));
  ASSERT_TRUE(m.kept_vocabulary());
  ASSERT_EQ(m.vocabulary_loads(), 1u);

  const std::vector<std::string> words{
      "garden",
      "gardens",
      "notes",
      "note",
      "Café",
      "cafe",
      "ÉCOLE",
      "straße",
      "x",
      "shared",
      "shared",
      std::string(80, 'l'),  // too long to ever be a variant, never kept
      std::string(74, 'm'),
      "日本語",
      "zeta"};
  // Three places lie under "f", one of them in a subfolder, so removing or renaming "f" can touch
  // several documents at once. "garden.md" puts a word from the bodies into a name.
  const std::vector<std::string> places{"a.md",     "b.md",   "f/c.md",   "f/d.md",
                                        "f/g/e.md", "h/i.md", "garden.md"};
  // The fixed seed repeats the same changes on each run, so the step named in a failure can be
  // reached again.
  std::mt19937 rng(7);
  const auto pick = [&](const auto& list) { return list[rng() % list.size()]; };
  const auto body = [&] {
    std::string text;
    // Zero to five words, so empty bodies occur as well.
    for (int i = 0, n = static_cast<int>(rng() % 6); i < n; ++i)
      text += pick(words) + (rng() % 3 ? " " : "\n");
    return text;
  };
  for (int step = 0; step < 160; ++step) {
    // Out of ten values, six upsert, two remove and two rename, which keeps the index from running
    // empty for long.
    const unsigned op = rng() % 10;
    std::string what;
    if (op < 6) {
      // The text serves as failure message and as source of the path: "upsert " and "remove " are
      // both seven characters long, so substr(7) leaves the path.
      what = "upsert " + pick(places);
      ASSERT_TRUE(m.upsert_indexed_path(fx.ws, fx.path(what.substr(7)), body()));
    } else if (op < 8) {
      what = "remove " + std::string(rng() % 2 ? pick(places) : "f");
      // The chosen path may not be indexed at that moment; removing it must succeed all the same.
      ASSERT_TRUE(m.remove_indexed_path(fx.ws, fx.path(what.substr(7))));
    } else {
      const std::string from = rng() % 2 ? pick(places) : "f";
      // The step number makes this name unique, while a listed place may be taken already or be
      // the source itself.
      const std::string to =
          rng() % 2 ? pick(places) : "renamed Café " + std::to_string(step) + ".md";
      what = "rename " + from + " -> " + to;
      // Onto a taken path it fails and changes nothing; the vocabulary too.
      (void)m.rename_indexed_path(fx.ws, fx.path(from), fx.path(to));
    }
    if (step % 3 == 0) {
      // Ranked with the kept lengths, hits and scores are a fresh reader's.
      auto kept = m.search_workspace_index(fx.ws, "gardens notes", 20);
      ASSERT_TRUE(kept);
      auto reader = open_reader(m.read_snapshot(fx.ws).value().index_file).value();
      ASSERT_EQ(serialize_search_hits(*kept),
                serialize_search_hits(search_index(reader, fx.ws, "gardens notes", 20).value()))
          << "step " << step << ": " << what;
    }
    auto kept = m.kept_vocabulary();
    // A change must update the kept copy, not drop it and leave the reload to the next search.
    ASSERT_TRUE(kept) << what;
    ASSERT_EQ(rows_of(*kept), fresh_rows(m, fx.ws)) << "step " << step << ": " << what;
  }
  EXPECT_EQ(m.vocabulary_loads(), 1u);

  // The kept vocabulary serves the same hits as one read for the search.
  auto reader = open_reader(m.read_snapshot(fx.ws).value().index_file).value();
  // "gardn" and "notez" are misspelt, so hits on the intended words depend on the fuzzy lookup in
  // the vocabulary.
  for (const char* q : {"gardn", "notez cafe", "ecole straße"}) {
    auto kept = m.search_workspace_index(fx.ws, q, 20).value();
    auto scanned = search_index(reader, fx.ws, q, 20).value();
    EXPECT_EQ(serialize_search_hits(kept), serialize_search_hits(scanned)) << q;
  }

  // A reconcile that changes content lets the next search read it afresh.
  fx.write("new.md", "gardenia");
  ASSERT_TRUE(m.reconcile_workspace_index(fx.ws));
  // The reconcile only drops the copy; the load happens at the search below, which brings the
  // counter to 2.
  EXPECT_FALSE(m.kept_vocabulary());
  ASSERT_TRUE(m.search_workspace_index(fx.ws, "gardens", 20));
  EXPECT_EQ(m.vocabulary_loads(), 2u);
  EXPECT_EQ(rows_of(*m.kept_vocabulary()), fresh_rows(m, fx.ws));
}

TEST(KeptVocabulary, LargeFolderChangeIsReadAfreshOnce) {
  IndexFixture fx;
  WorkspaceIndexManager m;
  m.open_workspace_index(fx.cache, fx.ws);
  ASSERT_TRUE(m.reconcile_workspace_index(fx.ws));
  // No search has run yet, so there is no load to count until the one after this loop.
  for (int i = 0; i < 300; ++i)
    ASSERT_TRUE(m.upsert_indexed_path(fx.ws, fx.path("big/n" + std::to_string(i) + ".md"),
                                      "term" + std::to_string(i) + " shared"));
  ASSERT_TRUE(m.upsert_indexed_path(fx.ws, fx.path("keep.md"), "shared words"));
  ASSERT_TRUE(m.search_workspace_index(fx.ws, "shared", 20));
  ASSERT_EQ(m.vocabulary_loads(), 1u);
  ASSERT_TRUE(m.remove_indexed_path(fx.ws, fx.path("big")));
  // Unlike the small changes above, removing 300 documents in one call drops the copy instead of
  // updating it.
  EXPECT_FALSE(m.kept_vocabulary());
  auto hits = m.search_workspace_index(fx.ws, "shared", 20).value();
  // All 300 removed notes held "shared" too, so a stale entry could bring in further hits.
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].name, "keep.md");
  EXPECT_EQ(m.vocabulary_loads(), 2u);
  EXPECT_EQ(rows_of(*m.kept_vocabulary()), fresh_rows(m, fx.ws));
}

}  // namespace
}  // namespace lirn::workspace_index::test
