// The command bodies with real threads: events, replies and the lock rules
// (status and close answer while a build runs; close stops the build).
#include "workspace_index/commands.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "fixture.h"

namespace lirn::workspace_index::test {
namespace {

// Records emitted events and runs spawned jobs on threads it joins.
struct Harness {
  IndexFixture fx;
  std::mutex mutex;
  std::vector<std::string> log;  // "event:<payload>" and "reply:<json>" in order
  std::vector<std::thread> jobs;
  CommandContext ctx;

  explicit Harness(ManagerOptions options = {}) {
    ctx.manager = std::make_shared<WorkspaceIndexManager>(std::move(options));
    // Called from the test thread and from spawned jobs alike, hence the lock. Event and payload
    // are joined by one space, which the expected strings in the tests repeat.
    ctx.emit = [this](std::string_view event, std::string payload) {
      std::lock_guard lock(mutex);
      log.push_back(std::string(event) + " " + payload);
    };
    ctx.cache_dir = [this]() -> std::expected<fs::path, std::string> { return fx.cache; };
    ctx.spawn_blocking = [this](std::function<void()> job) {
      std::lock_guard lock(mutex);
      jobs.emplace_back(std::move(job));
    };
  }
  // A std::thread destroyed while joinable ends the process, so a test that returns early still
  // has its jobs collected here.
  ~Harness() { join(); }
  void join() {
    std::vector<std::thread> running;
    {
      std::lock_guard lock(mutex);
      // Takes the threads out under the lock and joins them without it: a running job needs the
      // same mutex to emit, so joining inside the block would deadlock. The swap leaves `jobs`
      // empty, which makes a second join() a no-op.
      running.swap(jobs);
    }
    for (auto& t : running) t.join();
  }
  void note(const std::string& entry) {
    std::lock_guard lock(mutex);
    log.push_back(entry);
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex);
    return log;
  }
};

// Builds the exact JSON, in field order and without spaces, because tests compare whole strings.
// Doubled braces are fmt's escape for literal ones. The workspace path is put in unescaped, and
// there is no degradedReason.
std::string status_json(const std::string& ws, int gen, int rev, const char* state, int count) {
  return fmt::format(
      R"({{"workspace":"{}","generation":{},"revision":{},"state":"{}","documentCount":{}}})", ws,
      gen, rev, state, count);
}

TEST(IndexCommands, OpenEmitsRepliesThenBackgroundBuildEmitsReady) {
  Harness h;
  h.fx.write("a.md", "alpha");
  auto reply = workspace_index_open(h.ctx, h.fx.ws + "/").value();
  h.note("reply " + reply);
  h.join();
  const std::string building = status_json(h.fx.ws, 1, 0, "building", 0);
  EXPECT_EQ(h.entries(),
            (std::vector<std::string>{
                "workspace-index://status " + building, "reply " + building,
                "workspace-index://status " + status_json(h.fx.ws, 1, 1, "ready", 1)}));
  // An unchanged upsert still emits, before replying.
  h.log.clear();
  // The file still holds what the build indexed. The expected entry is looked for without a
  // join(), so the event must be out before the call returns.
  auto same = workspace_index_upsert(h.ctx, h.fx.ws, h.fx.path("a.md"), std::nullopt).value();
  EXPECT_EQ(h.entries(), std::vector<std::string>{"workspace-index://status " + same});

  EXPECT_NE(workspace_index_search(h.ctx, h.fx.ws, "alpha", std::nullopt)
                .value()
                .find("\"name\":\"a.md\""),
            std::string::npos);
  EXPECT_EQ(workspace_index_backlinks(h.ctx, h.fx.ws, h.fx.path("a.md"), 7).value(), "[]");
  EXPECT_EQ(workspace_index_reconcile(h.ctx, "/other").error(),
            "workspace is not the active index generation");
  EXPECT_EQ(workspace_index_close(h.ctx), "null");
  EXPECT_EQ(workspace_index_status(h.ctx), "null");
}

TEST(IndexCommands, DegradedOpenStartsNoBuildAndMissingCacheTouchesNothing) {
  Harness h;
  auto reply = workspace_index_open(h.ctx, h.fx.ws + "/missing").value();
  EXPECT_NE(reply.find("\"state\":\"degraded\""), std::string::npos);
  h.join();
  // After the join a build's event would be in the log too; one entry is the open's own.
  EXPECT_EQ(h.entries().size(), 1u);

  ASSERT_TRUE(workspace_index_open(h.ctx, h.fx.ws));
  h.join();
  const std::string before = workspace_index_status(h.ctx);
  h.ctx.cache_dir = []() -> std::expected<fs::path, std::string> {
    return std::unexpected("no home");
  };
  EXPECT_EQ(workspace_index_open(h.ctx, h.fx.ws).error(), "app cache dir unavailable: no home");
  // The status text holds the generation, so equality also shows that the failed call drew no new
  // one and left the open index in place.
  EXPECT_EQ(workspace_index_status(h.ctx), before);
}

// No value means 20 for search and 500 for backlinks; larger values are cut to 100 and 2000. So
// 250 becomes 100 for search but stays 250 for backlinks, and 0 stays 0 instead of falling back to
// the default.
TEST(IndexCommands, LimitRules) {
  struct Case {
    std::optional<std::uint64_t> given;
    std::uint64_t search, backlinks;
  } cases[] = {{std::nullopt, 20, 500}, {250, 100, 250},        {7, 7, 7}, {0, 0, 0},
               {5000, 100, 2000},       {UINT64_MAX, 100, 2000}};
  for (const auto& c : cases) {
    EXPECT_EQ(bounded_search_limit(c.given), c.search);
    EXPECT_EQ(bounded_backlinks_limit(c.given), c.backlinks);
  }
  EXPECT_EQ(task_failed_text("search", "boom"), "index search task failed: boom");
}

// A build held inside its walk by a gate the test opens.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  // Both flags only go from false to true, so once released the gate no longer blocks a later
  // walk.
  bool entered = false, open = false;
  bool wait() {
    std::unique_lock lock(mutex);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
    return true;
  }
  void wait_entered() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return entered; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
};

ManagerOptions gated(Gate& gate) {
  ManagerOptions options;
  // Holds the gate by reference, so the Gate must be declared before the Harness that runs the
  // walk. Names other than gate.md pass without waiting.
  options.walk.is_document = [&gate](std::string_view name) {
    if (name == "gate.md") gate.wait();
    return is_document_name(name);
  };
  return options;
}

TEST(IndexCommands, StatusSearchAndCloseAnswerWhileABuildHoldsTheIndex) {
  Gate gate;
  Harness h(gated(gate));
  // Declared after the harness and so destroyed before it: the gate opens before ~Harness joins
  // the build thread, which would otherwise block forever.
  struct Release {
    Gate& g;
    ~Release() { g.release(); }
  } release_on_exit{gate};
  h.fx.write("gate.md", "x");
  h.fx.write("b.md", "beta");
  ASSERT_TRUE(workspace_index_open(h.ctx, h.fx.ws));
  gate.wait_entered();  // the background build is inside its walk, holding the index lock

  auto answer = std::async(std::launch::async, [&] {
    std::string status = workspace_index_status(h.ctx);
    auto found = workspace_index_search(h.ctx, h.fx.ws, "beta", std::nullopt);
    std::string search = found ? *found : "error: " + found.error();
    std::string closed = workspace_index_close(h.ctx);
    return std::make_tuple(status, search, closed, workspace_index_status(h.ctx));
  });
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "status or close waited";
  std::string status, search, closed, after;
  try {
    std::tie(status, search, closed, after) = answer.get();
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  EXPECT_EQ(status, status_json(h.fx.ws, 1, 0, "building", 0));
  // b.md holds beta, but nothing of the build is committed yet, so the search answers with an
  // empty list.
  EXPECT_EQ(search, "[]");
  EXPECT_EQ(closed, "null");
  EXPECT_EQ(after, "null");

  gate.release();
  h.join();
  // The closed build stopped silently: only the open's event.
  EXPECT_EQ(h.entries().size(), 1u);
  EXPECT_EQ(workspace_index_status(h.ctx), "null");
  // Even the workspace that was open counts as stale once it is closed.
  EXPECT_EQ(workspace_index_reconcile(h.ctx, h.fx.ws).error(),
            "workspace is not the active index generation");
  // Nothing of the stopped build was committed.
  auto conn = raw_connection(index_db_path(h.fx.cache, fs::canonical(h.fx.root).string()));
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM documents"), 0);
  EXPECT_EQ(meta_get(conn, "build_complete"), "false");
}

TEST(IndexCommands, ReopenDuringABuildStopsTheOldBuild) {
  Gate gate;
  Harness h(gated(gate));
  struct Release {
    Gate& g;
    ~Release() { g.release(); }
  } release_on_exit{gate};
  h.fx.write("gate.md", "x");
  ASSERT_TRUE(workspace_index_open(h.ctx, h.fx.ws));
  gate.wait_entered();
  auto reopen =
      std::async(std::launch::async, [&] { return workspace_index_open(h.ctx, h.fx.ws).value(); });
  // The reopen has drawn its generation (and so stopped the first build)
  // before the build may go on.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Opening the gate sooner could let the first build finish and emit its own ready event, giving
  // four entries instead of three. The deadline keeps a reopen that never starts from spinning
  // here.
  while (h.ctx.manager->opens_begun() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_EQ(h.ctx.manager->opens_begun(), 2u);
  gate.release();
  EXPECT_NE(reopen.get().find("\"generation\":2"), std::string::npos);
  h.join();
  auto entries = h.entries();
  ASSERT_EQ(entries.size(), 3u);  // open 1, open 2, the second build's ready
  EXPECT_NE(entries.back().find("\"generation\":2,\"revision\":1,\"state\":\"ready\""),
            std::string::npos)
      << entries.back();
}

TEST(IndexCommands, FailedFirstBuildEmitsDegradedStatus) {
  Harness h;
  h.fx.write("a.md", "alpha");
  // A build that fails on every insert, from a trigger planted in a valid file.
  {
    // Creates a valid index file; the scope closes the manager before the trigger goes in.
    WorkspaceIndexManager m;
    m.open_workspace_index(h.fx.cache, h.fx.ws);
  }
  {
    auto conn = raw_connection(index_db_path(h.fx.cache, fs::canonical(h.fx.root).string()));
    // RAISE(ABORT) makes each insert into documents fail with this text as SQLite's message, which
    // then turns up after "sqlite error: " in the degraded reason.
    ASSERT_TRUE(
        conn.exec("CREATE TRIGGER f BEFORE INSERT ON documents BEGIN SELECT RAISE(ABORT, 'disk "
                  "full'); END;"));
  }
  ASSERT_TRUE(workspace_index_open(h.ctx, h.fx.ws));
  h.join();
  auto entries = h.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(
      entries[1].find(
          R"("state":"degraded","documentCount":0,"degradedReason":"sqlite error: disk full")"),
      std::string::npos)
      << entries[1];
}

}  // namespace
}  // namespace lirn::workspace_index::test
