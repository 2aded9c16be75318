// Opening, closing and status of the index manager over real folders.
#include "workspace_index/manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fixture.h"
#include "workspace_index/serialize.h"

namespace lirn::workspace_index::test {
namespace {

TEST(IndexManager, GenerationsRevisionsAndWorkspaceMatching) {
  IndexFixture fx;
  WorkspaceIndexManager m;
  EXPECT_FALSE(m.current_index_status());
  auto first = m.open_workspace_index(fx.cache, fx.ws + "/");
  EXPECT_EQ(first, (IndexStatus{fx.ws, 1, 0, IndexState::building, 0, std::nullopt, {}}));
  EXPECT_EQ(m.current_index_status(), first);

  // Trailing slashes are ignored when a workspace is matched; the comparison is otherwise exact,
  // so a change of case, "/." or a backslash makes it another one.
  for (const std::string& same : {fx.ws, fx.ws + "/", fx.ws + "//"})
    EXPECT_TRUE(m.read_snapshot(same)) << same;
  std::string upper = fx.ws;
  upper.back() = 'S';  // ".../ws" -> ".../wS"
  for (const std::string& other : {upper, fx.ws + "/.", fx.ws + "\\"}) {
    auto r = m.reconcile_workspace_index(other);
    ASSERT_FALSE(r) << other;
    EXPECT_EQ(format_index_error(r.error()), "workspace is not the active index generation");
  }

  auto second = m.open_workspace_index(fx.cache, fx.ws);
  EXPECT_EQ(second.generation, 2u);
  EXPECT_EQ(second.revision, 0u);
  EXPECT_EQ(second.state, IndexState::building);  // no build completed yet

  auto built = m.reconcile_workspace_index(fx.ws).value();
  EXPECT_EQ(built.state, IndexState::ready);
  EXPECT_EQ(built.revision, 1u);  // the first build always advances
  auto third = m.open_workspace_index(fx.cache, fx.ws);
  // A completed build is now on file, so the open starts from updating instead of building.
  EXPECT_EQ(third.state, IndexState::updating);

  m.close_workspace_index();
  m.close_workspace_index();
  EXPECT_FALSE(m.current_index_status());
  EXPECT_FALSE(m.read_snapshot(fx.ws));
  // Three opens came before; closing, even twice, neither draws nor resets the number.
  EXPECT_EQ(m.open_workspace_index(fx.cache, fx.ws).generation, 4u);
}

TEST(IndexManager, FailedOpensAreDegradedAndLeaveNothingOpen) {
  IndexFixture fx;
  WorkspaceIndexManager m;
  m.open_workspace_index(fx.cache, fx.ws);
  auto missing = m.open_workspace_index(fx.cache, fx.ws + "/nope");
  EXPECT_EQ(missing.state, IndexState::degraded);
  EXPECT_EQ(missing.generation, 2u);
  EXPECT_EQ(missing.documentCount, 0u);
  ASSERT_TRUE(missing.degradedReason);
  EXPECT_TRUE(missing.degradedReason->starts_with("io error: ")) << *missing.degradedReason;
  // The reason is only in the returned value; afterwards the manager has no status to ask for.
  EXPECT_FALSE(m.current_index_status());
  EXPECT_FALSE(m.reconcile_workspace_index(fx.ws));  // the previous index was dropped

  // The probe's own message, without the capability prefix.
  const auto& ok = default_probe_batches();
  // The manager gets a pointer to these batches, so they must outlive it.
  ProbeBatches no_row{ok.word, ok.trigram, "SELECT 0"};
  WorkspaceIndexManager weak({.walk = {}, .probe = &no_row});
  EXPECT_EQ(weak.open_workspace_index(fx.cache, fx.ws).degradedReason,
            "fts5 match returned no row");

  // A symlinked workspace-index directory is refused.
  const fs::path linked_cache = fx.tmp.path() / "linked-cache";
  fs::create_directories(fx.tmp.path() / "elsewhere");
  fs::create_directories(linked_cache);
  fs::create_directory_symlink(fx.tmp.path() / "elsewhere", linked_cache / "workspace-index");
  EXPECT_EQ(m.open_workspace_index(linked_cache, fx.ws).degradedReason,
            "invalid path: cache directory is a symlink");
  EXPECT_TRUE(fs::is_empty(fx.tmp.path() / "elsewhere"));
}

TEST(IndexManager, PrunesIndexFilesOlderThan45Days) {
  IndexFixture fx;
  const fs::path dir = fx.cache / "workspace-index";
  fs::create_directories(dir);
  const long day = 86400;
  // Companions follow their database: old.db-wal goes although it is new, and stray.db-wal stays
  // at 90 days because no stray.db is there. edge.db is 60 seconds short of the limit, so time
  // spent in the test does not push it over. The .db ending is matched by case.
  struct Entry {
    std::string name;
    long age;
    bool kept;
  } entries[] = {
      {"old.db", 46 * day, false},      {"old.db-wal", 0, false},
      {"old.db-shm", 0, false},         {"recent.db", 44 * day, true},
      {"edge.db", 45 * day - 60, true}, {"stray.db-wal", 90 * day, true},
      {"UPPER.DB", 90 * day, true},     {"notes.txt", 90 * day, true},
  };
  for (const auto& e : entries) {
    lirn::test::write_file(dir / e.name, "x");
    // Ages the file after writing, as a write sets the modification time to now.
    age_file(dir / e.name, e.age);
  }
  WorkspaceIndexManager m;
  // A failed open prunes nothing.
  m.open_workspace_index(fx.cache, fx.ws + "/missing");
  EXPECT_TRUE(fs::exists(dir / "old.db"));

  auto status = m.open_workspace_index(fx.cache, fx.ws);
  ASSERT_FALSE(status.degradedReason);
  for (const auto& e : entries) EXPECT_EQ(fs::exists(dir / e.name), e.kept) << e.name;
  // The active file stays even when it is old.
  auto own = index_db_path(fx.cache, fs::canonical(fx.root).string());
  age_file(own, 90 * day);
  m.open_workspace_index(fx.cache, fx.ws);
  EXPECT_TRUE(fs::exists(own));
}

TEST(IndexManager, CorruptIndexFileIsRebuilt) {
  IndexFixture fx;
  fx.write("a.md", "alpha");
  {
    // The scope closes the manager before its file is overwritten.
    WorkspaceIndexManager m;
    m.open_workspace_index(fx.cache, fx.ws);
    ASSERT_TRUE(m.reconcile_workspace_index(fx.ws));
  }
  auto file = index_db_path(fx.cache, fs::canonical(fx.root).string());
  lirn::test::write_file(file, std::string(8192, '\x5a'));
  WorkspaceIndexManager m;
  auto opened = m.open_workspace_index(fx.cache, fx.ws);
  // The state is building, not updating: the earlier completed build no longer counts, and the
  // document below is indexed from the folder again.
  EXPECT_EQ(opened.state, IndexState::building);
  EXPECT_EQ(m.reconcile_workspace_index(fx.ws).value().documentCount, 1u);
}

TEST(IndexManager, FreshBuildLeavesASoundIndexWithDefaultTableSettings) {
  IndexFixture fx;
  // Each note links to the next, which gives 40 links; the edit of n1 below removes one link and
  // one use of "shared", hence the two 39s.
  for (int i = 0; i < 40; ++i)
    fx.write("d" + std::to_string(i % 4) + "/n" + std::to_string(i) + ".md",
             "shared words and [[n" + std::to_string(i + 1) + "]] unique" + std::to_string(i));
  WorkspaceIndexManager m;
  m.open_workspace_index(fx.cache, fx.ws);
  ASSERT_EQ(m.reconcile_workspace_index(fx.ws).value().documentCount, 40u);
  // A later edit runs with the ordinary settings on the same tables.
  ASSERT_TRUE(m.upsert_indexed_path(fx.ws, fx.path("d1/n1.md"), std::string("edited words")));
  m.close_workspace_index();

  auto conn = raw_connection(index_db_path(fx.cache, fs::canonical(fx.root).string()));
  for (const char* table : {"docs_fts", "docs_trigram"}) {
    SCOPED_TRACE(table);
    const std::string t = table;
    // FTS5 takes an insert into the column named after the table as a command; integrity-check
    // makes the statement fail if the index is inconsistent.
    EXPECT_TRUE(conn.exec(("INSERT INTO " + t + "(" + t + ") VALUES('integrity-check')").c_str()));
    // A missing row is read as 1048576, so this holds whether the setting was never stored or was
    // put back.
    EXPECT_EQ(scalar(conn, "SELECT coalesce((SELECT v FROM " + t +
                               "_config WHERE k = 'hashsize'), 1048576)"),
              1048576);
  }
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM links"), 39);  // the edit dropped one
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM docs_fts WHERE docs_fts MATCH 'shared'"), 39);
  // unique3 and unique30 to unique39 contain the text: 1 + 10 = 11.
  EXPECT_EQ(scalar(conn, trigram_count("unique3")), 11);
}

// Searches run on the writer whenever it is idle and on a reader otherwise:
// beside a stream of writes each one answers, sees every change committed
// before it began, and a close in the middle lets go of the index.
TEST(IndexManager, SearchesBesideWritesSeeEachCommittedChange) {
  IndexFixture fx;
  fx.write("start.md", "common words");
  WorkspaceIndexManager m;
  m.open_workspace_index(fx.cache, fx.ws);
  ASSERT_TRUE(m.reconcile_workspace_index(fx.ws));
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0}, searches{0};
  std::thread searcher([&] {
    while (!stop.load()) {
      // start.md holds "common words" throughout, so an empty result for the misspelled query is a
      // failure, as is an error.
      auto hits = m.search_workspace_index(fx.ws, "common wordz", 20);
      if (!hits || hits->empty()) ++failures;
      ++searches;
    }
  });
  // If an ASSERT returns early, the thread must be stopped and joined before its std::thread is
  // destroyed, or the process ends. joinable() covers the normal path, where the test has joined
  // already.
  struct Join {
    std::atomic<bool>& stop;
    std::thread& t;
    ~Join() {
      stop = true;
      if (t.joinable()) t.join();
    }
  } join_on_exit{stop, searcher};
  // Five notes are overwritten in turn with a new marker each round, so the search right after a
  // write finds it only if it sees that write. The texts are passed in and not saved to disk.
  for (int i = 0; i < 40; ++i) {
    const std::string word = "marker" + std::to_string(i);
    ASSERT_TRUE(m.upsert_indexed_path(fx.ws, fx.path("n" + std::to_string(i % 5) + ".md"),
                                      "common " + word));
    auto hits = m.search_workspace_index(fx.ws, word, 20);
    ASSERT_TRUE(hits && !hits->empty()) << word;
    EXPECT_EQ(hits->front().name, "n" + std::to_string(i % 5) + ".md") << word;
  }
  while (searches.load() < 40) std::this_thread::yield();
  stop = true;
  searcher.join();
  EXPECT_EQ(failures.load(), 0);

  // The searcher's view stays right after the writes: the kept path against a
  // reader reading everything afresh.
  auto reader = open_reader(m.read_snapshot(fx.ws).value().index_file).value();
  // After the loop the notes hold marker35 to marker39, so the three queries cover a shared word,
  // a typo and a prefix of five words.
  for (const char* q : {"common", "markr39", "marker3"}) {
    auto kept = m.search_workspace_index(fx.ws, q, 20).value();
    auto fresh = search_index(reader, fx.ws, q, 20).value();
    // Comparing the JSON checks the order of the hits too.
    EXPECT_EQ(serialize_search_hits(kept), serialize_search_hits(fresh)) << q;
  }

  std::atomic<bool> closed{false};
  std::thread closer([&] {
    while (searches.load() < 45) std::this_thread::yield();
    m.close_workspace_index();
    closed = true;
  });
  // The closer waits for the search count to reach 45, so this loop has to keep counting. Searches
  // that meet the close may fail, so their results are ignored.
  while (!closed.load()) {
    (void)m.search_workspace_index(fx.ws, "common", 20);
    ++searches;
  }
  closer.join();
  // A closed index answers with an error, not with an empty list.
  EXPECT_FALSE(m.search_workspace_index(fx.ws, "common", 20));
  EXPECT_FALSE(m.current_index_status());
  // Opened again, the index follows the files on disk once more.
  m.open_workspace_index(fx.cache, fx.ws);
  ASSERT_TRUE(m.reconcile_workspace_index(fx.ws));
  auto again = m.search_workspace_index(fx.ws, "common", 20).value();
  // The marker notes existed only in the index, so reconciling with the folder removes them.
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].name, "start.md");
}

TEST(IndexStatusJson, DegradedReasonOnlyWhenPresent) {
  // Whole texts are compared, so field order counts as well; a status without a reason has no
  // degradedReason key rather than a null one.
  IndexStatus ready{"/w", 3, 2, IndexState::ready, 7, std::nullopt, {}};
  EXPECT_EQ(serialize_index_status(ready),
            R"({"workspace":"/w","generation":3,"revision":2,"state":"ready","documentCount":7})");
  IndexStatus bad{"/w", 1, 0, IndexState::degraded, 0, "io error: x", {}};
  EXPECT_EQ(serialize_index_status(bad),
            R"({"workspace":"/w","generation":1,"revision":0,"state":"degraded","documentCount":0,)"
            R"("degradedReason":"io error: x"})");
}

}  // namespace
}  // namespace lirn::workspace_index::test
