// The index is a cache of the workspace's files: damage SQLite reports, or
// a folder in the index file's place, makes it start again from the files.
// It holds the notes' text, so its folder and files are owner-only.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "fixture.h"
#include "workspace_index/commands.h"

namespace lirn::workspace_index::test {
namespace {

fs::path index_file_of(const IndexFixture& fx) {
  return index_db_path(fx.cache, fs::canonical(fx.root).string());
}

// Overwrites the full-text tables' structure records, as a torn write would.
void damage_full_text_tables(const fs::path& file) {
  auto conn = raw_connection(file);
  ASSERT_TRUE(
      conn.exec("UPDATE docs_fts_data SET block = X'FFFFFFFFFFFFFFFF' WHERE id = 10;"
                "UPDATE docs_trigram_data SET block = X'FFFFFFFFFFFFFFFF' WHERE id = 10;"));
}

// Overwrites the file's later pages (after a checkpoint), as a disk fault
// would: SQLite finds "database disk image is malformed".
void damage_pages(const fs::path& file) {
  {
    auto conn = raw_connection(file);
    ASSERT_TRUE(conn.exec("PRAGMA wal_checkpoint(TRUNCATE);"));
  }
  const auto size = fs::file_size(file);
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(static_cast<std::streamoff>(size / 2));
  out << std::string(size - size / 2, '\xff');
}

std::size_t hits_for(WorkspaceIndexManager& m, const std::string& ws, const std::string& query) {
  auto hits = m.search_workspace_index(ws, query, 20);
  return hits ? hits->size() : 0;
}

struct Built {
  IndexFixture fx;
  WorkspaceIndexManager m;
  Built() {
    for (int i = 0; i < 30; ++i)
      fx.write("n" + std::to_string(i) + ".md", "alpha bravo charlie note " + std::to_string(i));
    m.open_workspace_index(fx.cache, fx.ws);
    EXPECT_TRUE(m.reconcile_workspace_index(fx.ws));
    EXPECT_EQ(hits_for(m, fx.ws, "bravo"), 20u);
  }
};

TEST(IndexRepair, DamageFoundBySearchIsRebuiltOnTheNextReconcile) {
  for (auto damage : {&damage_full_text_tables, &damage_pages}) {
    Built b;
    damage(index_file_of(b.fx));
    // A substring that is no word's start reads every table: the word
    // stages find nothing, the trigram stage runs.
    auto failed = b.m.search_workspace_index(b.fx.ws, "ravo", 20);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(is_index_damage(failed.error())) << format_index_error(failed.error());
    EXPECT_TRUE(b.m.damage_pending());

    auto rebuilt = b.m.reconcile_workspace_index(b.fx.ws);
    ASSERT_TRUE(rebuilt) << format_index_error(rebuilt.error());
    EXPECT_EQ(rebuilt->state, IndexState::ready);
    EXPECT_EQ(rebuilt->documentCount, 30u);
    EXPECT_FALSE(b.m.damage_pending());
    EXPECT_EQ(hits_for(b.m, b.fx.ws, "bravo"), 20u);
  }
}

TEST(IndexRepair, AReopenAfterDamageStartsFromAFreshFile) {
  Built b;
  damage_full_text_tables(index_file_of(b.fx));
  ASSERT_FALSE(b.m.search_workspace_index(b.fx.ws, "bravo", 20));
  b.m.close_workspace_index();
  auto reopened = b.m.open_workspace_index(b.fx.cache, b.fx.ws);
  EXPECT_EQ(reopened.state, IndexState::building);
  EXPECT_EQ(reopened.documentCount, 0u);
  ASSERT_TRUE(b.m.reconcile_workspace_index(b.fx.ws));
  EXPECT_EQ(hits_for(b.m, b.fx.ws, "bravo"), 20u);
}

TEST(IndexRepair, AFailedSearchCommandStartsTheRebuild) {
  Built b;
  auto manager = std::shared_ptr<WorkspaceIndexManager>(&b.m, [](WorkspaceIndexManager*) {});
  std::vector<std::thread> jobs;
  CommandContext ctx;
  ctx.manager = manager;
  ctx.spawn_blocking = [&](std::function<void()> job) { jobs.emplace_back(std::move(job)); };
  damage_full_text_tables(index_file_of(b.fx));
  EXPECT_FALSE(workspace_index_search(ctx, b.fx.ws, "bravo", std::nullopt));
  ASSERT_EQ(jobs.size(), 1u);
  for (auto& job : jobs) job.join();
  auto again = workspace_index_search(ctx, b.fx.ws, "bravo", std::nullopt);
  ASSERT_TRUE(again) << again.error();
  EXPECT_NE(again->find("n1.md"), std::string::npos);
}

TEST(IndexRepair, AFolderWhereTheIndexFileBelongsIsReplaced) {
  IndexFixture fx;
  fx.write("a.md", "alpha");
  const fs::path file = index_file_of(fx);
  fs::create_directories(file / "inside");
  WorkspaceIndexManager m;
  auto opened = m.open_workspace_index(fx.cache, fx.ws);
  EXPECT_FALSE(opened.degradedReason) << *opened.degradedReason;
  EXPECT_TRUE(fs::is_regular_file(file));
  ASSERT_TRUE(m.reconcile_workspace_index(fx.ws));
  EXPECT_EQ(hits_for(m, fx.ws, "alpha"), 1u);
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(IndexRepair, TheIndexFolderAndFilesAreOwnerOnly) {
  IndexFixture fx;
  fx.write("a.md", "alpha");
  const fs::path file = index_file_of(fx);
  {
    WorkspaceIndexManager m;
    m.open_workspace_index(fx.cache, fx.ws);
    ASSERT_TRUE(m.reconcile_workspace_index(fx.ws));
    EXPECT_EQ(mode_of(file.parent_path()), 0700u);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(file.string() + "-wal"), 0600u);
  }
  // What an older build left readable is tightened on the next open.
  fs::permissions(file.parent_path(), fs::perms(0755));
  fs::permissions(file, fs::perms(0644));
  WorkspaceIndexManager m;
  m.open_workspace_index(fx.cache, fx.ws);
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
}

}  // namespace
}  // namespace lirn::workspace_index::test
