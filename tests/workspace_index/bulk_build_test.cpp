// The bulk fill of a fresh index against inserting the same documents one by
// one through the store, on real files and real index files.
#include "workspace_index/bulk_build.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include "fixture.h"
#include "workspace_index/search.h"
#include "workspace_index/serialize.h"
#include "workspace_index/store.h"

namespace lirn::workspace_index::test {
namespace {

// A workspace whose trigram postings overflow FTS5's pending buffer several
// times, so the table is built of several segments and merges.
void write_workspace(const IndexFixture& fx) {
  const char* words[] = {"alpha", "Beta",  "gamma",   "délta", "ΕΨΙΛΟΝ", "straße",
                         "zeta",  "eta42", "theta",   "iota",  "kappa",  "lambda",
                         "mu",    "nu_xi", "omicron", "pi",    "rho",    "sigma"};
  for (int i = 0; i < 320; ++i) {
    std::string body = "# Note " + std::to_string(i) + "\n\n";
    for (int j = 0; j < 400; ++j) {
      body += words[(i * 7 + j * 13 + j / 5) % std::size(words)];
      body += (j % 11 == 0) ? "\n" : " ";
    }
    body += "\nSee [[n" + std::to_string((i + 1) % 320) + "]] and [[Folder/Other|alias]].\n";
    body += "tag" + std::to_string(i) + "x\n";  // in this note only
    fx.write("f" + std::to_string(i % 5) + "/n" + std::to_string(i) + ".md", body);
  }
  fx.write("empty.md", "");
  fx.write("latin1.md", "caf\xe9 cr\xe8me");
  fx.write("big.md", std::string(kMaxIndexedBodyBytes + 1, 'q'));
  fx.write("data.csv", "a,b\nunique,row\n");
}

// Every document the walk finds in the fixture's workspace.
std::vector<WalkedDocument> walk_all(const IndexFixture& fx) {
  std::vector<WalkedDocument> walked;
  walk_index_documents(fs::canonical(fx.root), fx.ws, "", 0, walked);
  return walked;
}

// The same walked documents, upserted one at a time in walk order inside
// one transaction: the path every other change of the index takes.
void build_by_upserts(const fs::path& file, const IndexFixture& fx) {
  auto opened = open_index_schema(file, fs::canonical(fx.root).string()).value();
  const auto walked = walk_all(fx);
  ASSERT_TRUE(in_transaction<bool>(opened.writer, [&]() -> IndexResult<bool> {
    for (const auto& doc : walked) {
      auto upsert = read_walked_document(doc);
      if (!upsert) continue;
      auto r = upsert_document_rows(opened.writer, *upsert);
      if (!r) return r;
    }
    return true;
  }));
}

// Every row of the tables a search reads, term positions included.
std::vector<std::string> index_contents(const fs::path& file) {
  auto conn = raw_connection(file);
  EXPECT_TRUE(
      conn.exec("CREATE VIRTUAL TABLE temp.fts_instances USING fts5vocab(main, docs_fts, instance);"
                "CREATE VIRTUAL TABLE temp.tri_rows USING fts5vocab(main, docs_trigram, row);"));
  std::vector<std::string> rows;
  for (const char* sql :
       {"SELECT 'doc', id, rel_path, name, mtime_ms, size, hex(content_hash) FROM documents "
        "ORDER BY id",
        "SELECT 'link', source_id, target_key, line_no FROM links "
        "ORDER BY source_id, target_key, line_no",
        "SELECT 'fts', rowid, name, body FROM docs_fts ORDER BY rowid",
        "SELECT 'fts-term', term, doc, col, offset FROM fts_instances",
        "SELECT 'tri-term', term, doc FROM tri_rows",
        "SELECT 'tri-size', id, sz FROM docs_trigram_docsize ORDER BY id"}) {
    auto stmt = conn.prepare(sql).value();
    while (stmt.step().value()) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(stmt.handle()); ++c)
        row += stmt.column_text(c) + "|";
      rows.push_back(std::move(row));
    }
  }
  for (const char* table : {"docs_fts", "docs_trigram"}) {
    const std::string t = table;
    EXPECT_TRUE(conn.exec(("INSERT INTO " + t + "(" + t + ") VALUES('integrity-check')").c_str()))
        << table;
  }
  return rows;
}

void check_integrity(Connection& conn) {
  for (const char* table : {"docs_fts", "docs_trigram"}) {
    const std::string t = table;
    EXPECT_TRUE(conn.exec(("INSERT INTO " + t + "(" + t + ") VALUES('integrity-check')").c_str()))
        << table;
  }
}

std::string search_results(const fs::path& file, const std::string& root,
                           const std::string& query) {
  auto reader = open_reader(file).value();
  SearchOptions every;
  every.every_stage = true;
  auto hits = search_index(reader, root, query, 50, every);
  EXPECT_TRUE(hits) << query;
  return hits ? serialize_search_hits(*hits) : "";
}

// Builds the fixture's index through the manager, as the desktop does, in
// batches of `batch` documents, and gives its file.
fs::path build_through_manager(const IndexFixture& fx, std::size_t batch) {
  ManagerOptions options;
  options.build_batch_documents = batch;
  WorkspaceIndexManager m(options);
  m.open_workspace_index(fx.cache, fx.ws);
  unsigned batches = 0;
  auto built = m.reconcile_workspace_index(fx.ws, [&](const IndexStatus&) { ++batches; });
  [&] {
    ASSERT_TRUE(built) << format_index_error(built.error());
    EXPECT_EQ(built->documentCount, 324u);
    EXPECT_EQ(built->state, IndexState::ready);
    EXPECT_FALSE(built->progress);
    EXPECT_EQ(batches, (324 + batch - 1) / batch - 1);
  }();
  m.close_workspace_index();
  return index_db_path(fx.cache, fs::canonical(fx.root).string());
}

TEST(FirstBuild, GivesTheSameIndexAsUpsertingOneByOne) {
  IndexFixture fx;
  write_workspace(fx);
  const fs::path bulk_file = build_through_manager(fx, 50);
  if (HasFatalFailure()) return;
  // The log is copied into the file and emptied once the build is over.
  EXPECT_FALSE(fs::exists(bulk_file.string() + "-wal") &&
               fs::file_size(bulk_file.string() + "-wal") > 0);

  const fs::path reference = fx.tmp.path() / "reference.db";
  build_by_upserts(reference, fx);
  const auto got = index_contents(bulk_file);
  EXPECT_GT(got.size(), 50'000u);
  EXPECT_EQ(got, index_contents(reference));
  for (const char* query : {"alpha", "straße sigma", "eps", "lamdba", "crème", "et", "big",
                            "unique", "n17", "ΕΨΙ", "note 3", "ta42 th", "mbda"}) {
    EXPECT_EQ(search_results(bulk_file, fx.ws, query), search_results(reference, fx.ws, query))
        << query;
  }
}

// Between two batches the lock is free: searches answer from what is
// committed, the status tells how far the build is, and a save goes through
// at once and is kept.
TEST(FirstBuild, SearchesAndSavesGoOnBetweenBatches) {
  IndexFixture fx;
  write_workspace(fx);
  ManagerOptions options;
  options.build_batch_documents = 100;
  WorkspaceIndexManager m(options);
  m.open_workspace_index(fx.cache, fx.ws);
  std::vector<IndexStatus> told;
  std::vector<std::size_t> found;
  const auto walked = walk_all(fx);
  const std::string late = walked.back().path;  // written by the last batch
  auto built = m.reconcile_workspace_index(fx.ws, [&](const IndexStatus& status) {
    told.push_back(status);
    found.push_back(m.search_workspace_index(fx.ws, "alpha", 100).value().size());
    EXPECT_EQ(m.current_index_status(), status);
    if (told.size() == 1) {
      lirn::test::write_file(late, "saved while building qqxyz");
      ASSERT_TRUE(m.upsert_indexed_path(fx.ws, late, std::nullopt));
      EXPECT_EQ(m.search_workspace_index(fx.ws, "qqxyz", 10).value().size(), 1u);
    }
  });
  ASSERT_TRUE(built) << format_index_error(built.error());
  ASSERT_EQ(told.size(), 3u);
  for (std::size_t i = 0; i < told.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(told[i].state, IndexState::building);
    ASSERT_TRUE(told[i].progress);
    EXPECT_EQ(told[i].progress->total, walked.size());
    EXPECT_EQ(told[i].progress->done, 100 * (i + 1));
    EXPECT_GT(found[i], 0u);
    if (i > 0) {
      EXPECT_GE(found[i], found[i - 1]);
    }
  }
  EXPECT_EQ(told[0].documentCount, 100u);
  EXPECT_EQ(told[1].documentCount, 201u);  // two batches and the save
  EXPECT_EQ(built->state, IndexState::ready);
  EXPECT_EQ(built->documentCount, 324u);
  auto hits = m.search_workspace_index(fx.ws, "qqxyz", 10).value();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].path, late);
}

// Reading the vocabulary again after every batch kept fuzzy searches waiting
// on the scan for most of a large build.
TEST(FirstBuild, FuzzySearchesDuringTheBuildReadTheVocabularySeldom) {
  IndexFixture fx;
  write_workspace(fx);
  const auto walked = walk_all(fx);
  lirn::test::write_file(walked.back().path, "zymurgical note");  // the last batch's
  ManagerOptions options;
  options.build_batch_documents = 10;
  WorkspaceIndexManager m(options);
  m.open_workspace_index(fx.cache, fx.ws);
  std::size_t batches = 0;
  auto built = m.reconcile_workspace_index(fx.ws, [&](const IndexStatus&) {
    ++batches;
    EXPECT_FALSE(m.search_workspace_index(fx.ws, "omicrom", 10).value().empty());
  });
  ASSERT_TRUE(built) << format_index_error(built.error());
  ASSERT_GE(batches, 30u);
  EXPECT_LE(m.vocabulary_loads(), 8u);
  // Once built, the vocabulary is that of every document.
  auto hits = m.search_workspace_index(fx.ws, "zymurgicel", 10).value();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].path, walked.back().path);
}

// The index held the text several times over (trigram positions, three
// prefix indexes, each link's line) and the log stayed as large as it.
TEST(FirstBuild, TheIndexStaysNearTheNotesSizeAndLeavesNoLog) {
  IndexFixture fx;
  write_workspace(fx);
  std::uintmax_t notes = 0;
  for (const auto& doc : walk_all(fx))
    if (doc.size <= kMaxIndexedBodyBytes) notes += doc.size;
  const fs::path file = index_db_path(fx.cache, fs::canonical(fx.root).string());
  const fs::path log = file.string() + "-wal";
  const auto log_bytes = [&] { return fs::exists(log) ? fs::file_size(log) : 0; };
  WorkspaceIndexManager m;
  m.open_workspace_index(fx.cache, fx.ws);
  ASSERT_TRUE(m.reconcile_workspace_index(fx.ws));
  EXPECT_EQ(log_bytes(), 0u);  // checkpointed once the build is over
  fx.write("f1/n1.md", "rewritten zzyzx");
  ASSERT_TRUE(m.upsert_indexed_path(fx.ws, fx.path("f1/n1.md"), std::nullopt));
  m.close_workspace_index();
  EXPECT_EQ(log_bytes(), 0u);
  EXPECT_LT(fs::file_size(file), 4 * notes) << "notes " << notes;
}

TEST(FirstBuild, LaterChangesKeepTheFilledTablesSound) {
  IndexFixture fx;
  write_workspace(fx);
  WorkspaceIndexManager m;
  m.open_workspace_index(fx.cache, fx.ws);
  ASSERT_TRUE(m.reconcile_workspace_index(fx.ws));
  // Through the same manager, so through the writer that ran the build.
  fx.write("f1/n1.md", "rewritten zzyzx");
  fs::rename(fx.root / "f2", fx.root / "moved");
  fs::remove_all(fx.root / "f3");
  ASSERT_TRUE(m.upsert_indexed_path(fx.ws, fx.path("f1/n1.md"), std::nullopt));
  ASSERT_TRUE(m.rename_indexed_path(fx.ws, fx.path("f2"), fx.path("moved")));
  ASSERT_TRUE(m.remove_indexed_path(fx.ws, fx.path("f3")));
  fs::remove(fx.root / "f4/n4.md");
  ASSERT_TRUE(m.reconcile_workspace_index(fx.ws));
  auto hits = m.search_workspace_index(fx.ws, "zzyzx", 10).value();
  ASSERT_EQ(hits.size(), 1u);
  m.close_workspace_index();

  const fs::path file = index_db_path(fx.cache, fs::canonical(fx.root).string());
  auto conn = raw_connection(file);
  check_integrity(conn);
  // f3 and n4 are gone, f2's notes moved: their trigram rows went with them.
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM documents"), 324 - 64 - 1);
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM documents WHERE rel_path LIKE 'moved/%'"), 64);
  EXPECT_EQ(scalar(conn, trigram_count("note")),
            320 - 64 - 1 - 1);  // the generated notes left, less the rewritten one
  EXPECT_EQ(scalar(conn, trigram_count("zzyzx")), 1);
}

// A failure halfway keeps the batches committed before it; the next build
// writes the rest, and the index is the one a whole build makes.
TEST(FirstBuild, AFailureHalfwayKeepsTheBatchesAndTheNextBuildFinishes) {
  IndexFixture fx;
  write_workspace(fx);
  ManagerOptions options;
  options.build_batch_documents = 60;
  WorkspaceIndexManager m(options);
  m.open_workspace_index(fx.cache, fx.ws);
  const fs::path file = index_db_path(fx.cache, fs::canonical(fx.root).string());
  const auto walked = walk_all(fx);
  {
    auto conn = raw_connection(file);
    ASSERT_TRUE(conn.exec(("CREATE TRIGGER fail_late BEFORE INSERT ON documents WHEN "
                           "NEW.rel_path = '" +
                           walked[200].relative_path +
                           "' BEGIN SELECT RAISE(ABORT, 'injected failure'); END;")
                              .c_str()));
  }
  auto r = m.reconcile_workspace_index(fx.ws);
  ASSERT_FALSE(r);
  EXPECT_EQ(format_index_error(r.error()), "sqlite error: injected failure");
  {
    auto conn = raw_connection(file);
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM documents"), 180);
    EXPECT_EQ(meta_get(conn, "build_complete"), "false");
    check_integrity(conn);
    ASSERT_TRUE(conn.exec("DROP TRIGGER fail_late"));
  }
  auto again = m.reconcile_workspace_index(fx.ws);
  ASSERT_TRUE(again) << format_index_error(again.error());
  EXPECT_EQ(again->documentCount, 324u);
  EXPECT_EQ(again->state, IndexState::ready);
  m.close_workspace_index();
  const fs::path reference = fx.tmp.path() / "reference.db";
  build_by_upserts(reference, fx);
  EXPECT_EQ(index_contents(file), index_contents(reference));
}

}  // namespace
}  // namespace lirn::workspace_index::test
