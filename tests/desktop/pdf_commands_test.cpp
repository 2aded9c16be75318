/*
 * Covers PDF export from the paper guess through request parsing to the finished or failed job.
 * Most tests send commands through the dispatcher and compare the answer text exactly, since the
 * page reads it. The full export needs two sides at once: the main thread waits on the export
 * command while a second thread plays the print page, fetching the job and reporting the layout.
 * The save panel is played by a handler the test installs on the fake application.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "desktop/pdf_warm_up.h"
#include "desktop/states/pdf_export_state.h"
#include "dispatch_helpers.h"
#include "support/temp_dir.h"

namespace lirn::test {
namespace {

// Puts the request text in as raw JSON, so callers can pass arrays, strings or malformed objects
// as they are.
std::string request_error(FakeApp& app, std::string_view request) {
  auto out = dispatch(app, "export_pdf", R"({"request":)" + std::string(request) + "}");
  return out.answer ? out.answer->text : "no answer";
}

// The warm-up's window is of the paper the page will pick for the same language.
TEST(PdfWarmUp, PaperFollowsTheLanguagesRegion) {
  // The region decides, after any encoding or modifier is cut off: "en_PH@euro" is read as PH and
  // gives letter. Tags without a region, such as "de" or "C", fall back to A4, and the script part
  // in "zh_Hant_TW" must not be taken for the region.
  const std::pair<const char*, files::Paper> cases[] = {
      {"en_US.UTF-8", files::Paper::letter},
      {"fr_CA", files::Paper::letter},
      {"es-mx", files::Paper::letter},
      {"en_PH@euro", files::Paper::letter},
      {"en_GB.UTF-8", files::Paper::a4},
      {"de", files::Paper::a4},
      {"C", files::Paper::a4},
      {"", files::Paper::a4},
      {"zh_Hant_TW", files::Paper::a4},
      {"sr_RS@latin", files::Paper::a4},
  };
  for (const auto& [tag, paper] : cases) EXPECT_EQ(desktop::paper_for_language(tag), paper) << tag;
}

TEST_F(ShellFixture, ExportRequestReadingRefusesBadForms) {
  // Each row pairs a request with a fragment of its error: too few and too many array elements, a
  // variant in the wrong case, a missing field, an enum map with two keys, and a bare string.
  const std::pair<const char*, const char*> cases[] = {
      {R"(["# a","/a.md","/","a4"])", "struct ExportRequest with 5 elements"},
      {R"(["# a","/a.md","/","a4",null,1])", "invalid length"},
      {R"({"markdown":"","filePath":"","workspacePath":"","paper":"A4"})",
       "unknown variant `A4`, expected"},
      {R"({"markdown":"","filePath":"","workspacePath":""})", "missing field `paper`"},
      {R"({"markdown":"","filePath":"","workspacePath":"","paper":{"a4":null,"letter":null}})",
       "map with a single key"},
      {R"("text")", "invalid type"},
  };
  for (const auto& [request, want] : cases) {
    auto text = request_error(app, request);
    // The shared prefix names the argument and command; the fragment then tells the cases apart.
    EXPECT_TRUE(text.starts_with("invalid args `request` for command `export_pdf`")) << text;
    EXPECT_NE(text.find(want), std::string::npos) << request << " -> " << text;
  }
}

// The page offers another folder by the answer's kind, not by its text.
TEST_F(ShellFixture, AnUnwritableFolderAnswersWithTheFolderKind) {
  ScopedTempDir dir;
  auto out =
      dispatch(app, "export_pdf",
               R"({"request":{"markdown":"# Plan","filePath":"/n/Plan.md","workspacePath":"/n",)"
               R"("paper":"a4","destination":")" +
                   (dir / "missing" / "Plan.pdf").string() + R"("}})");
  ASSERT_TRUE(out.answer);
  EXPECT_FALSE(out.answer->ok);
  EXPECT_EQ(out.answer->text, R"({"kind":"folder","message":"Couldn't save to missing."})");
}

// The page's two commands meet a running export: the job comes back as the
// request gave it (twice), the answer moves the export on to its print, and
// everything is gone once the export ended.
TEST_F(ShellFixture, ExportRunsThroughAHiddenPrintWindow) {
  ScopedTempDir dir;
  write_file(dir / "Plan.pdf", "previous");
  auto destination = (dir / "Plan.pdf").string();
  // Runs beside the export because that command is answered only after the page has reported
  // ready.
  std::thread page([&] {
    ASSERT_TRUE(eventually([&] { return !app.created.empty(); }));
    auto options = app.created.back();
    // The label carries the job id: "pdf-export-7" gives "7", the same id as in the URL.
    std::string id = options.label.substr(std::string("pdf-export-").size());
    EXPECT_EQ(options.url, "/print?job=" + id);
    EXPECT_EQ(options.title, "Lirn PDF export");
    EXPECT_FALSE(options.visible || options.decorations || options.resizable || options.focus ||
                 options.focusable);
    // Letter paper, 8.5 by 11 inches, at 96 units per inch.
    EXPECT_EQ(options.width, 816);
    EXPECT_EQ(options.height, 1056);
    // Sent under the print window's label, as its own page would do.
    auto job = dispatch(app, "pdf_export_job", R"({"id":")" + id + R"("})", options.label);
    auto again = dispatch(app, "pdf_export_job", R"({"id":")" + id + R"("})", options.label);
    EXPECT_EQ(
        job.answer->text,
        R"({"markdown":"# Plan","filePath":"/n/Plan.md","workspacePath":"/n","paper":"letter"})");
    EXPECT_EQ(again.answer->text, job.answer->text);
    auto ready = dispatch(app, "pdf_export_ready",
                          R"({"id":")" + id + R"(","pages":3,"error":null})", options.label);
    EXPECT_EQ(ready.answer->text, "null");
  });
  auto out =
      dispatch(app, "export_pdf",
               R"({"request":{"markdown":"# Plan","filePath":"/n/Plan.md","workspacePath":"/n",)"
               R"("paper":"letter","destination":")" +
                   destination + R"("}})");
  // Joined before the fatal assertion below, since leaving the test with a joinable thread would
  // end the process.
  page.join();
  // The fake window cannot print: the export fails and keeps the old file.
  ASSERT_TRUE(out.answer);
  EXPECT_EQ(out.answer->text, "Couldn't print the note.");
  EXPECT_EQ(read_file(dir / "Plan.pdf"), "previous");
  // One entry means that no partial or temporary file stays beside the old PDF.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  auto* state = app.states().try_get<desktop::PdfExportState>();
  EXPECT_TRUE(state->jobs.empty() && state->layout_waiters.empty());
  // The fake keeps destroyed windows in its map, so the window can still be looked up and asked
  // whether it is alive.
  auto window = app.window(app.created.back().label);
  EXPECT_FALSE(window->alive());
  EXPECT_EQ(std::dynamic_pointer_cast<FakeWindow>(window)->shows, 0);
}

TEST_F(ShellFixture, SavePanelAnswers) {
  // Sends the same request each time; only the installed handler changes the outcome.
  auto choose = [&] {
    return dispatch(app, "choose_pdf_destination",
                    R"({"folder":"/home/me/Exports","name":"My Note.pdf"})");
  };
  app.save_panel = [](framework::SavePanelDone done) { done(std::nullopt); };
  // A cancelled panel is a successful null, unlike the lost panel at the end.
  EXPECT_EQ(choose().answer->text, "null");
  ASSERT_EQ(app.panels.size(), 1u);
  EXPECT_EQ(app.panels[0].parent_label, "main");
  EXPECT_EQ(app.panels[0].folder, "/home/me/Exports");
  EXPECT_EQ(app.panels[0].name, "My Note.pdf");
  EXPECT_EQ(app.panels[0].filter_name, "PDF");
  EXPECT_EQ(app.panels[0].extensions, std::vector<std::string>{"pdf"});

  // Backslashes are ordinary name characters here and stay as they are.
  app.save_panel = [](framework::SavePanelDone done) { done(std::string("/tmp/a\\b.pdf")); };
  auto chosen = choose();
  EXPECT_TRUE(chosen.answer->ok);
  // The path holds one backslash; the answer shows two because it is a JSON string.
  EXPECT_EQ(chosen.answer->text, R"("/tmp/a\\b.pdf")");

  // Dropping the callback uncalled must still produce an answer, or the page would wait forever.
  app.save_panel = [](framework::SavePanelDone) {};  // the panel dies unanswered
  auto lost = choose();
  EXPECT_FALSE(lost.answer->ok);
  EXPECT_EQ(lost.answer->text, "The save panel closed without an answer.");
}

}  // namespace
}  // namespace lirn::test
