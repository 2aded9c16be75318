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

// The index file of the fixture's workspace, its folder made.
fs::path fresh_index_file(const IndexFixture& fx) {
  const fs::path file = index_db_path(fx.cache, fs::canonical(fx.root).string());
  fs::create_directories(file.parent_path());
  return file;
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
  EXPECT_TRUE(conn.exec(
      "CREATE VIRTUAL TABLE temp.fts_instances USING fts5vocab(main, docs_fts, instance);"
      "CREATE VIRTUAL TABLE temp.tri_instances USING fts5vocab(main, docs_trigram, instance);"));
  std::vector<std::string> rows;
  for (const char* sql :
       {"SELECT 'doc', id, rel_path, name, mtime_ms, size, hex(content_hash) FROM documents "
        "ORDER BY id",
        "SELECT 'link', source_id, target_key, line_no, line_text FROM links "
        "ORDER BY source_id, target_key, line_no",
        "SELECT 'fts', rowid, name, body FROM docs_fts ORDER BY rowid",
        "SELECT 'fts-term', term, doc, col, offset FROM fts_instances",
        "SELECT 'tri-term', term, doc, col, offset FROM tri_instances",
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

// No scratch file of any part is left beside the index.
bool no_scratch_files(const fs::path& file) {
  if (!fs::exists(file.parent_path())) return true;
  const std::string prefix = file.filename().string() + "-part";
  for (const auto& entry : fs::directory_iterator(file.parent_path()))
    if (entry.path().filename().string().starts_with(prefix)) return false;
  return true;
}

// Sets how many parts fill the full-text tables, for one scope.
struct ScopedParts {
  explicit ScopedParts(const char* parts) {
    if (parts)
      ::setenv("LIRN_INDEX_BUILD_PARTS", parts, 1);
    else
      ::unsetenv("LIRN_INDEX_BUILD_PARTS");
  }
  ~ScopedParts() { ::unsetenv("LIRN_INDEX_BUILD_PARTS"); }
};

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

// Builds the fixture's index through the manager, as the desktop does, and
// gives its file; the build leaves no scratch file behind.
fs::path build_through_manager(const IndexFixture& fx) {
  WorkspaceIndexManager m;
  m.open_workspace_index(fx.cache, fx.ws);
  auto built = m.reconcile_workspace_index(fx.ws);
  [&] {
    ASSERT_TRUE(built) << format_index_error(built.error());
    EXPECT_EQ(built->documentCount, 324u);
  }();
  m.close_workspace_index();
  const fs::path file = index_db_path(fx.cache, fs::canonical(fx.root).string());
  EXPECT_TRUE(no_scratch_files(file));
  return file;
}

TEST(BulkFill, GivesTheSameIndexAsUpsertingOneByOne) {
  IndexFixture fx;
  write_workspace(fx);
  const fs::path bulk_file = build_through_manager(fx);
  if (HasFatalFailure()) return;

  const fs::path reference = fx.tmp.path() / "reference.db";
  build_by_upserts(reference, fx);
  const auto got = index_contents(bulk_file);
  EXPECT_GT(got.size(), 100'000u);
  EXPECT_EQ(got, index_contents(reference));
  for (const char* query : {"alpha", "straße sigma", "eps", "lamdba", "crème", "et", "big",
                            "unique", "n17", "ΕΨΙ", "note 3"}) {
    EXPECT_EQ(search_results(bulk_file, fx.ws, query), search_results(reference, fx.ws, query))
        << query;
  }
}

TEST(BulkFill, LaterChangesKeepTheFilledTablesSound) {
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
  for (const char* table : {"docs_fts", "docs_trigram"}) {
    const std::string t = table;
    EXPECT_TRUE(conn.exec(("INSERT INTO " + t + "(" + t + ") VALUES('integrity-check')").c_str()))
        << table;
  }
  // f3 and n4 are gone, f2's notes moved: their trigram rows went with them.
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM documents"), 324 - 64 - 1);
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM documents WHERE rel_path LIKE 'moved/%'"), 64);
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM docs_trigram WHERE docs_trigram MATCH 'note'"),
            320 - 64 - 1 - 1);  // the generated notes left, less the rewritten one
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM docs_trigram WHERE docs_trigram MATCH 'zzyzx'"), 1);
}

TEST(BulkFill, AFailureHalfwayLeavesAnEmptyIndexAndNoScratchFile) {
  IndexFixture fx;
  write_workspace(fx);
  WorkspaceIndexManager m;
  m.open_workspace_index(fx.cache, fx.ws);
  const fs::path file = index_db_path(fx.cache, fs::canonical(fx.root).string());
  {
    auto conn = raw_connection(file);
    ASSERT_TRUE(conn.exec(
        "CREATE TRIGGER fail_late BEFORE INSERT ON documents WHEN NEW.rel_path = 'f4/n199.md' "
        "BEGIN SELECT RAISE(ABORT, 'injected failure'); END;"));
  }
  auto r = m.reconcile_workspace_index(fx.ws);
  ASSERT_FALSE(r);
  EXPECT_EQ(format_index_error(r.error()), "sqlite error: injected failure");
  EXPECT_TRUE(no_scratch_files(file));
  {
    auto conn = raw_connection(file);
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM documents"), 0);
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM docs_trigram_docsize"), 0);
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM docs_fts"), 0);
    ASSERT_TRUE(conn.exec("DROP TRIGGER fail_late"));
  }
  // The next build starts from the empty index again.
  auto again = m.reconcile_workspace_index(fx.ws);
  ASSERT_TRUE(again) << format_index_error(again.error());
  EXPECT_EQ(again->documentCount, 324u);
  EXPECT_FALSE(m.search_workspace_index(fx.ws, "ΕΨΙ", 10).value().empty());
}

// The trigram table filled in three parts and joined: the same rows, sizes
// and results as one connection filling it, in every search form.
TEST(BulkFill, PartsJoinIntoTheSameTrigramTable) {
  ScopedParts parts("3");
  IndexFixture fx;
  write_workspace(fx);
  const fs::path bulk_file = build_through_manager(fx);
  if (HasFatalFailure()) return;
  const fs::path reference = fx.tmp.path() / "reference.db";
  build_by_upserts(reference, fx);
  EXPECT_EQ(index_contents(bulk_file), index_contents(reference));

  auto bulk = raw_connection(bulk_file);
  auto ref = raw_connection(reference);
  const std::string ranked =
      "SELECT group_concat(rowid || ':' || printf('%.12g', r), ' ') FROM (SELECT rowid, rank AS r "
      "FROM docs_trigram WHERE ";
  for (const char* where :
       {"docs_trigram MATCH 'lph'", "docs_trigram MATCH '\"tag17x\"'",
        "docs_trigram MATCH 'straße AND ΕΨΙ'", "docs_trigram MATCH 'caf OR rèm'",
        "docs_trigram MATCH 'name: \"n3\"'", "docs_trigram MATCH 'NOT_THERE'",
        "body LIKE '%ta42 th%'", "body GLOB '*Beta*gamma*'", "name LIKE '%n1%'"}) {
    const std::string sql = ranked + where + " ORDER BY r, rowid)";
    EXPECT_EQ(column_texts(bulk, sql), column_texts(ref, sql)) << where;
  }
  EXPECT_EQ(
      scalar(bulk, "SELECT count(*) FROM docs_trigram WHERE body LIKE '%ta42 th%'"),
      scalar(bulk, "SELECT count(*) FROM docs_trigram WHERE docs_trigram MATCH '\"ta42 th\"'"));
  for (const char* query : {"eta42", "ΕΨΙ", "tag1", "ambd"})
    EXPECT_EQ(search_results(bulk_file, fx.ws, query), search_results(reference, fx.ws, query))
        << query;
}

// Changes after a build made of parts touch rows of every part: each change
// lands where it belongs (a removed note stops matching, so its tombstone
// went to the segments holding it) through later merges too. Small pages and
// a small pending buffer make the parts flush and merge often before each is
// optimized into one segment per table.
TEST(BulkFill, JoinedPartsStaySoundThroughChangesAndMerges) {
  ScopedParts parts("3");
  IndexFixture fx;
  write_workspace(fx);
  const std::string root = fs::canonical(fx.root).string();
  const fs::path bulk_file = fresh_index_file(fx);
  {
    auto opened = open_index_schema(bulk_file, root).value();
    const auto walked = walk_all(fx);
    set_part_hook([](Connection& side, unsigned) {
      ASSERT_TRUE(
          side.exec("INSERT INTO docs_trigram(docs_trigram, rank) VALUES('pgsz', 64);"
                    "INSERT INTO docs_trigram(docs_trigram, rank) VALUES('hashsize', 65536);"
                    "INSERT INTO docs_trigram(docs_trigram, rank) VALUES('automerge', 2);"));
    });
    BulkFill fill(opened.writer, bulk_file);
    ASSERT_TRUE(opened.writer.exec("BEGIN"));
    ASSERT_TRUE(fill.fill(walked, [] { return false; }));
    ASSERT_TRUE(opened.writer.exec("COMMIT"));
    set_part_hook(nullptr);
    EXPECT_EQ(fill.join().parts, 3u);
    EXPECT_EQ(fill.join().segments, 6u);
    EXPECT_EQ(fill.join().unfinished_merges, 0u);
  }
  const fs::path reference = fx.tmp.path() / "reference.db";
  build_by_upserts(reference, fx);
  auto bulk = raw_connection(bulk_file);
  auto ref = raw_connection(reference);
  const auto matches = [](Connection& conn, int note) {
    return scalar(conn, "SELECT count(*) FROM docs_trigram WHERE docs_trigram MATCH '\"tag" +
                            std::to_string(note) + "x\"'");
  };
  const auto on_both = [&](const auto& change) {
    for (Connection* conn : {&bulk, &ref}) {
      auto r = in_transaction<bool>(*conn, [&]() -> IndexResult<bool> { return change(*conn); });
      ASSERT_TRUE(r) << format_index_error(r.error());
    }
  };
  const auto same_and_sound = [&](const char* stage) {
    SCOPED_TRACE(stage);
    EXPECT_EQ(index_contents(bulk_file), index_contents(reference));
    check_integrity(bulk);
  };

  // Consecutive notes went to different parts: every 7th touches them all.
  std::vector<int> removed;
  on_both([&](Connection& conn) -> IndexResult<bool> {
    for (int i = 0; i < 320; i += 7) {
      const std::string rel = "f" + std::to_string(i % 5) + "/n" + std::to_string(i) + ".md";
      if (i % 2 == 0) {
        if (auto r = delete_document_rows(conn, rel); !r) return r;
      } else {
        DocumentUpsert doc;
        doc.rel_path = rel;
        doc.name = "n" + std::to_string(i);
        doc.body = "rewritten qwfp " + std::to_string(i);
        doc.size = static_cast<std::int64_t>(doc.body.size());
        if (auto r = upsert_document_rows(conn, doc); !r) return r;
      }
    }
    return true;
  });
  for (Connection* conn : {&bulk, &ref}) ASSERT_TRUE(rename_path(*conn, "f2", "moved"));
  for (int i = 0; i < 320; i += 7) removed.push_back(i);
  same_and_sound("after upserts, removals and a rename");
  for (int i : removed) EXPECT_EQ(matches(bulk, i), 0) << i;
  EXPECT_EQ(matches(bulk, 8), 1);
  EXPECT_EQ(scalar(bulk, "SELECT count(*) FROM docs_trigram WHERE docs_trigram MATCH 'qwfp'"), 23);

  for (Connection* conn : {&bulk, &ref})
    ASSERT_TRUE(conn->exec("INSERT INTO docs_trigram(docs_trigram, rank) VALUES('merge', 500)"));
  same_and_sound("after a merge");

  for (Connection* conn : {&bulk, &ref}) ASSERT_TRUE(remove_folder(*conn, "f3"));
  on_both([&](Connection& conn) { return delete_document_rows(conn, "moved/n12.md"); });
  for (Connection* conn : {&bulk, &ref})
    ASSERT_TRUE(conn->exec("INSERT INTO docs_trigram(docs_trigram) VALUES('optimize')"));
  same_and_sound("after removals and optimize");
  for (int i : {3, 8, 12, 13, 318}) EXPECT_EQ(matches(bulk, i), 0) << i;
  EXPECT_EQ(matches(bulk, 9), 1);
}

// A part that fails, or a stop at any point, rolls the whole build back and
// leaves no scratch file.
TEST(BulkFill, APartFailureOrAStopRollsTheBuildBack) {
  ScopedParts parts("3");
  IndexFixture fx;
  write_workspace(fx);
  const std::string root = fs::canonical(fx.root).string();
  const fs::path file = fresh_index_file(fx);
  const auto walked = walk_all(fx);

  struct Case {
    const char* name;
    bool fail_part;       // part 1 refuses a row
    int stop_after_asks;  // the fill is stopped once asked this often (0: never)
    bool fail_join;       // the index refuses the joined sizes
    const char* error;
  };
  const char* stale = "workspace is not the active index generation";
  for (const Case& c : {Case{"a part fails", true, 0, false, "sqlite error: constraint failed"},
                        Case{"stopped early", false, 5, false, stale},
                        Case{"stopped at the end", false, 325, false, stale},
                        Case{"the join fails", false, 0, true, "sqlite error: injected failure"}}) {
    SCOPED_TRACE(c.name);
    auto opened = open_index_schema(file, root).value();
    Connection& writer = opened.writer;
    if (c.fail_join) {
      ASSERT_TRUE(
          writer.exec("CREATE TRIGGER fail_join BEFORE INSERT ON docs_trigram_docsize "
                      "BEGIN SELECT RAISE(ABORT, 'injected failure'); END;"));
    }
    if (c.fail_part)
      set_part_hook([](Connection& side, unsigned part) {
        if (part == 1) {
          ASSERT_TRUE(side.exec(
              "CREATE TRIGGER fail_part BEFORE INSERT ON docs_trigram_docsize WHEN NEW.id > 200 "
              "BEGIN SELECT RAISE(ABORT, 'injected failure'); END;"));
        }
      });
    int asks = 0;
    {
      BulkFill fill(writer, file);
      ASSERT_TRUE(writer.exec("BEGIN"));
      auto r = fill.fill(walked, [&] { return ++asks == c.stop_after_asks; });
      ASSERT_FALSE(r);
      EXPECT_EQ(format_index_error(r.error()), c.error);
      ASSERT_TRUE(writer.exec("ROLLBACK"));
    }
    set_part_hook(nullptr);
    EXPECT_TRUE(no_scratch_files(file));
    if (c.fail_join) {
      ASSERT_TRUE(writer.exec("DROP TRIGGER fail_join"));
    }
    writer.close();
    auto conn = raw_connection(file);
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM documents"), 0);
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM docs_trigram_docsize"), 0);
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM docs_trigram WHERE docs_trigram MATCH 'alpha'"),
              0);
    check_integrity(conn);
  }
  // After all of them a build still fills the same index.
  WorkspaceIndexManager m;
  m.open_workspace_index(fx.cache, fx.ws);
  ASSERT_TRUE(m.reconcile_workspace_index(fx.ws));
  EXPECT_EQ(m.search_workspace_index(fx.ws, "tag17x", 10).value().at(0).name, "n17.md");
}

}  // namespace
}  // namespace lirn::workspace_index::test
