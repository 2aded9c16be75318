// The substring stage ranks with the trigram table's totals (rows and tokens
// per column). After deletes, edits and renames they must be what a fresh
// build of the resulting notes stores, or the ranking drifts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "fixture.h"
#include "workspace_index/store.h"

namespace lirn::workspace_index::test {
namespace {

using Notes = std::map<std::string, std::string>;

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so "a.md" is kept whole;
// "notes/deep/f.md" gives "f.md".
std::string name_of(const std::string& rel) { return rel.substr(rel.rfind('/') + 1); }

// The modification time is always 1, so the changed and the rebuilt index get the same input for
// the same note.
DocumentUpsert note(const std::string& rel, const std::string& body) {
  return {1, rel, name_of(rel), body, static_cast<std::int64_t>(body.size())};
}

// The words overlap on purpose: "garden" and "compost" occur in several notes of different
// lengths, so a wrong row count or average length shifts their ranks. "shed" occurs in c.md alone.
const Notes kStart = {
    {"a.md", "the garden compost heap, turned weekly in the garden"},
    {"b.md", "gardening notes: compost, mulch and more compost"},
    {"c.md", "nothing here but a shed"},
    {"notes/d.md", "a long page about the vegetable garden and its compost bins"},
    {"notes/e.md", "mulch mulch mulch"},
    {"notes/deep/f.md", "garden gnomes"},
};

// The meaning of other depends on the kind: the new body for Put, the new path for Rename, and
// unused for the two removals.
struct Op {
  enum Kind { Put, Remove, RemoveFolder, Rename } kind;
  std::string path, other;
};

// What each operation leaves of the notes, as a fresh build would see them.
void apply(Notes& notes, const Op& op) {
  // The added slash limits this to what lies inside the folder: "notes" covers "notes/d.md" but
  // neither "notes" itself nor "notes2/d.md".
  const auto under = [](const std::string& path, const std::string& folder) {
    return path.starts_with(folder + "/");
  };
  switch (op.kind) {
    case Op::Put:
      notes[op.path] = op.other;
      break;
    case Op::Remove:
      notes.erase(op.path);
      break;
    case Op::RemoveFolder:
      std::erase_if(notes, [&](const auto& entry) { return under(entry.first, op.path); });
      break;
    case Op::Rename: {
      // Map keys cannot be changed in place, so the result is built in a second map. Renaming
      // "notes" to "old-gardening" keeps the tail "/deep/f.md" of "notes/deep/f.md" and gives
      // "old-gardening/deep/f.md". A taken target would be overwritten here, whereas rename_path
      // fails on it, so cases must rename to free paths.
      Notes moved;
      for (auto& [path, body] : notes) {
        if (path == op.path)
          moved[op.other] = body;
        else if (under(path, op.path))
          moved[op.other + path.substr(op.path.size())] = body;
        else
          moved[path] = body;
      }
      notes = std::move(moved);
      break;
    }
  }
}

// Tells whether the operation took effect. A removal or rename that matches nothing gives false,
// so a mistyped path in a case stops the test instead of comparing two untouched indexes.
bool run(Connection& db, const Op& op) {
  switch (op.kind) {
    case Op::Put:
      // Only success counts here, because the value inside is false for an unchanged body, which
      // is no failure.
      return upsert_document(db, note(op.path, op.other)).has_value();
    case Op::Remove:
      return remove_document(db, op.path).value_or(false);
    case Op::RemoveFolder:
      return remove_folder(db, op.path).value_or(0) > 0;
    case Op::Rename:
      return rename_path(db, op.path, op.other).value_or(0) > 0;
  }
  return false;
}

// Compares two index files that reach the same notes by different routes: one takes the starting
// notes and then the changes, the other is filled with the resulting notes directly. Where apply
// and run disagree about an operation, the comparison fails as well, so both must be extended
// together.
class TrigramTotals : public ::testing::Test {
 protected:
  IndexFixture fx;
  fs::path dir = fx.cache / "workspace-index";
  void SetUp() override { fs::create_directories(dir); }

  Connection open(const std::string& name) {
    return std::move(open_index_schema(dir / name, "/root").value().writer);
  }
  Connection fresh(const std::string& name, const Notes& notes) {
    Connection db = open(name);
    // EXPECT rather than ASSERT, since gtest's fatal assertions can be used only in functions that
    // return void.
    for (const auto& [rel, body] : notes) EXPECT_TRUE(upsert_document(db, note(rel, body)));
    return db;
  }

  // The totals records of both full-text tables.
  static std::vector<std::string> totals(Connection& db) {
    // FTS5 keeps its row count and its token totals per column in the row with id 1 of a table's
    // _data table. Comparing the hex text compares the records byte for byte, and at(0) throws if
    // the record is missing.
    return {column_texts(db, "SELECT hex(block) FROM docs_trigram_data WHERE id = 1").at(0),
            column_texts(db, "SELECT hex(block) FROM docs_fts_data WHERE id = 1").at(0)};
  }

  // Each query's substring hits as (path, rank), best first, ties by path:
  // ids differ between the two indexes.
  static std::vector<std::vector<std::pair<std::string, double>>> rankings(Connection& db) {
    std::vector<std::vector<std::pair<std::string, double>>> out;
    for (const std::vector<std::string>& terms :
         std::vector<std::vector<std::string>>{{"arden"}, {"ompos"}, {"ulch", "arden"}, {"hed"}}) {
      std::vector<std::pair<std::string, double>> hits;
      // The limit of 50 is far above the number of notes in any case, so no hit is cut off before
      // the sort below.
      const auto matched = substring_matches(db, terms, 50).value();
      for (auto [id, rank] : matched)
        hits.emplace_back(
            column_texts(db, "SELECT rel_path FROM documents WHERE id = " + std::to_string(id))
                .at(0),
            rank);
      // A lower rank is the better match. The ranks are later compared as exact doubles, so even a
      // slight drift in the totals shows.
      std::sort(hits.begin(), hits.end(), [](const auto& x, const auto& y) {
        return x.second != y.second ? x.second < y.second : x.first < y.first;
      });
      out.push_back(std::move(hits));
    }
    return out;
  }
};

TEST_F(TrigramTotals, ChangesLeaveWhatAFreshBuildStores) {
  // Each case starts again from kStart. The last one takes six notes to five: g.md is added,
  // notes/e.md and c.md go, notes/d.md gets a new body and notes/deep/f.md becomes deeper/f.md.
  struct Case {
    const char* name;
    std::vector<Op> ops;
  } cases[] = {
      {"delete", {{Op::Remove, "b.md", ""}}},
      {"edit text away", {{Op::Put, "a.md", "short"}}},
      {"edit text in", {{Op::Put, "c.md", "now a garden with compost, a shed and mulch"}}},
      {"rename a note", {{Op::Rename, "a.md", "archive/a-much-longer-garden-name.md"}}},
      {"rename a folder", {{Op::Rename, "notes", "old-gardening"}}},
      {"remove a folder", {{Op::RemoveFolder, "notes", ""}}},
      {"several in turn",
       {{Op::Put, "g.md", "new garden"},
        {Op::Remove, "notes/e.md", ""},
        {Op::Put, "notes/d.md", "compost"},
        {Op::Rename, "notes/deep", "deeper"},
        {Op::Remove, "c.md", ""}}},
  };
  // Numbers the files so that no case opens an index left by an earlier one; it goes up only after
  // both names of a case are made.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Notes notes = kStart;
    Connection changed = fresh("changed" + std::to_string(n) + ".db", kStart);
    for (const auto& op : c.ops) {
      ASSERT_TRUE(run(changed, op));
      apply(notes, op);
    }
    Connection rebuilt = fresh("rebuilt" + std::to_string(n++) + ".db", notes);
    EXPECT_EQ(totals(changed), totals(rebuilt));
    EXPECT_EQ(rankings(changed), rankings(rebuilt));
  }
}

// Many changes in one transaction, as a reconcile or a build batch makes them.
TEST_F(TrigramTotals, OneTransactionOfManyChanges) {
  Notes notes = kStart;
  Connection changed = fresh("changed.db", kStart);
  ASSERT_TRUE(in_transaction<bool>(changed, [&]() -> IndexResult<bool> {
    // Looping over kStart leaves notes free to be changed meanwhile. The three notes under notes/
    // are deleted and the other three get an extra "garden", so additions and removals meet in one
    // transaction.
    for (const auto& [rel, body] : kStart) {
      if (rel.starts_with("notes/")) {
        if (auto r = delete_document_rows(changed, rel); !r) return r;
        notes.erase(rel);
      } else {
        if (auto r = upsert_document_rows(changed, note(rel, body + " garden")); !r) return r;
        notes[rel] = body + " garden";
      }
    }
    return true;
  }));
  Connection rebuilt = fresh("rebuilt.db", notes);
  EXPECT_EQ(totals(changed), totals(rebuilt));
  EXPECT_EQ(rankings(changed), rankings(rebuilt));

  // A transaction that fails leaves the totals as they were.
  const auto before = totals(changed);
  EXPECT_FALSE(in_transaction<bool>(changed, [&]() -> IndexResult<bool> {
    // The delete succeeds first and the error comes after it, so the rollback has a real change to
    // undo.
    if (auto r = delete_document_rows(changed, "a.md"); !r) return r;
    return std::unexpected(IndexError::stale_generation());
  }));
  EXPECT_EQ(totals(changed), before);
  // Comparing the stored record alone would miss a count still held by the connection. One more
  // delete writes the totals again, and any remainder of the undone delete would then show.
  EXPECT_TRUE(remove_document(changed, "b.md").value());
  notes.erase("b.md");
  Connection again = fresh("again.db", notes);
  EXPECT_EQ(totals(changed), totals(again));
}

// An index written by a build that never took deleted rows out of the
// totals is put right when it is opened.
TEST_F(TrigramTotals, DriftedTotalsAreCorrectedOnOpen) {
  {
    // The inner scope ends this connection before the file is opened again. The documents rows are
    // deleted last because the other two statements look up their ids there.
    Connection old = fresh("old.db", kStart);
    // What an older build's delete did: the rows go, the totals stay.
    ASSERT_TRUE(old.exec(
        "DELETE FROM docs_trigram WHERE rowid IN (SELECT id FROM documents WHERE rel_path LIKE "
        "'notes/%');"
        "DELETE FROM docs_fts WHERE rowid IN (SELECT id FROM documents WHERE rel_path LIKE "
        "'notes/%');"
        "DELETE FROM documents WHERE rel_path LIKE 'notes/%';"));
  }
  Notes notes = kStart;
  apply(notes, {Op::RemoveFolder, "notes", ""});
  // Nothing but the open runs between the drift and the comparison, so the correction has to
  // happen inside open_index_schema.
  Connection reopened = open("old.db");
  Connection rebuilt = fresh("rebuilt.db", notes);
  EXPECT_EQ(totals(reopened), totals(rebuilt));
  EXPECT_EQ(rankings(reopened), rankings(rebuilt));
}

}  // namespace
}  // namespace lirn::workspace_index::test
