/*
 * Takes one workspace through its index life by dispatched commands: open, wait until ready,
 * search, close. The order matters, because a search needs the finished index and the last status
 * check needs the close before it. The cache directory is redirected into a temporary directory
 * for the length of the test.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "dispatch_helpers.h"
#include "support/temp_dir.h"

namespace lirn::test {
namespace {

// The index commands run their real bodies on the blocking pool and publish
// their statuses to every window.
TEST(IndexCommands, RoundTripThroughTheDispatcher) {
  FakeApp app;  // ended last: its index jobs finish before the states go
  desktop::register_managed_states(app.states());
  ScopedTempDir dir;
  ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  auto workspace = (dir / "notes").string();
  write_file(dir / "notes" / "alpha.md", "# Alpha\n\nA note about lighthouses.\n");

  auto open = dispatch(app, "workspace_index_open", R"({"workspace":")" + workspace + R"("})");
  ASSERT_TRUE(open.answer) << "open was not answered";
  ASSERT_TRUE(open.answer->ok) << open.answer->text;
  EXPECT_NE(open.answer->text.find(R"("workspace":")" + workspace + "\""), std::string::npos)
      << open.answer->text;

  // Open may answer before indexing has finished, so the status is asked again until it reads
  // ready, for about five seconds at most.
  ASSERT_TRUE(eventually([&] {
    auto status = dispatch(app, "workspace_index_status");
    return status.answer && status.answer->text.find(R"("state":"ready")") != std::string::npos;
  }));
  auto events = app.emitted_events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().first, "workspace-index://status");

  auto search = dispatch(app, "workspace_index_search",
                         R"({"workspace":")" + workspace + R"(","query":"lighthouses","limit":5})");
  // The query word stands only in the note's body, so a hit shows that contents are indexed and
  // not just names.
  ASSERT_TRUE(search.answer->ok) << search.answer->text;
  EXPECT_NE(search.answer->text.find("alpha.md"), std::string::npos) << search.answer->text;

  EXPECT_EQ(dispatch(app, "workspace_index_close").answer->text, "null");
  // With no workspace open the status is a plain null, not an error.
  EXPECT_EQ(dispatch(app, "workspace_index_status").answer->text, "null");
  ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace lirn::test
