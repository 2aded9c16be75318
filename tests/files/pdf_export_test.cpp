/*
 * Tests PDF export at three levels: the shared table of jobs and waiters, the choice and
 * replacement of the destination file, and whole exports and warm-ups against a fake print host.
 * An export enters a job and a layout waiter under one id, then opens a window or sends the id to
 * the kept one. The fake's page runs on its own thread and answers the waiter through the same
 * state; the fake printer then writes the file and reports through a callback. expect_tidy checks
 * what must hold between exports: empty tables and at most one idle window.
 */
#include "files/pdf_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "../support/temp_dir.h"
#include "files/pdf_destination.h"

namespace lirn::files {
namespace {
namespace fs = std::filesystem;
using lirn::test::read_file;
using lirn::test::ScopedTempDir;
using lirn::test::write_file;
using namespace std::chrono_literals;

// Lists one level of the folder by name. Comparing the whole set also shows a part file that was
// left behind.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// ---- the job table ----------------------------------------------------------

struct TableFixture : ::testing::Test {
  PdfExportState state;
  std::future<LayoutOutcome> wait_on(const std::string& id) {
    std::promise<LayoutOutcome> slot;
    // The future has to be taken before the promise moves into the table, because slot has no
    // shared state after the move.
    auto future = slot.get_future();
    state.layout_waiters[id] = std::move(slot);
    return future;
  }
};

TEST_F(TableFixture, ReadyAnswersTheWaitingExportOnce) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> pages;
    std::optional<std::string> error;
    LayoutOutcome want;
  };
  // An error decides even when pages came with it, so 3 pages plus an error is a failure. A count
  // of 0 is still a count and succeeds; only a missing count with no error becomes the "no pages"
  // failure.
  const Case cases[] = {
      {"pages", 7u, std::nullopt, 7u},
      {"zero pages", 0u, std::nullopt, 0u},
      {"error wins over pages", 3u, "The note did not render.",
       std::unexpected("The note did not render.")},
      {"neither", std::nullopt, std::nullopt, std::unexpected("The note laid out no pages.")},
  };
  for (const auto& c : cases) {
    auto answer = wait_on("00ff");
    finish_pdf_export_layout(state, "00ff", c.pages, c.error);
    // Everything here runs on one thread, so the answer must be there as soon as the call returns.
    // The zero wait turns a missing answer into a test failure, where get() would block for good.
    ASSERT_EQ(answer.wait_for(0s), std::future_status::ready) << c.name;
    EXPECT_EQ(answer.get(), c.want) << c.name;
    EXPECT_TRUE(state.layout_waiters.empty()) << c.name;
    // A second answer, or one for an id nobody waits on, changes nothing.
    finish_pdf_export_layout(state, "00ff", 1u, std::nullopt);
    finish_pdf_export_layout(state, "unknown", std::nullopt, "late");
    EXPECT_TRUE(state.layout_waiters.empty()) << c.name;
  }
}

TEST_F(TableFixture, JobStaysFetchableUntilRemoved) {
  state.jobs["abc"] = ExportJob{"# Title", "/n/Plan.md", "/n", Paper::letter};
  // Taking a job leaves it in the table, so a second fetch under the same id yields the same
  // content. The entry goes when the table is cleared, and from then on the id answers like one
  // that was never entered.
  auto first = take_pdf_export_job(state, "abc");
  auto second = take_pdf_export_job(state, "abc");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(export_job_json(*first), export_job_json(*second));
  EXPECT_EQ(
      export_job_json(*first),
      R"({"markdown":"# Title","filePath":"/n/Plan.md","workspacePath":"/n","paper":"letter"})");
  state.jobs.clear();
  EXPECT_EQ(take_pdf_export_job(state, "abc").error(), "No export is waiting for this window.");
  EXPECT_EQ(take_pdf_export_job(state, "never").error(), "No export is waiting for this window.");
}

// ---- destination --------------------------------------------------------------

TEST(PdfDestination, StemsAndDefaultNames) {
  // Just the last extension is cut, so archive.tar.md keeps "archive.tar". Spaces survive, and a
  // path that ends in a slash has no file name and gives an empty stem.
  const std::pair<const char*, const char*> stems[] = {
      {"/notes/Plan.md", "Plan"},
      {"/notes/archive.tar.md", "archive.tar"},
      {"/notes/ spaced .md", " spaced "},
      {"", ""},
      {"/notes/", ""},
      {"/notes/README", "README"},
  };
  for (const auto& [path, want] : stems) EXPECT_EQ(pdf_file_stem(path), want) << path;

  ScopedTempDir dir;
  // The name is chosen by looking at the disk. Each write below takes the name just proposed, so
  // the next call moves on from Plan.pdf to "Plan 2.pdf" and then "Plan 3.pdf"; there is no number
  // 1.
  EXPECT_EQ(default_pdf_destination(dir.path(), "Plan"), dir / "Plan.pdf");
  write_file(dir / "Plan.pdf", "x");
  EXPECT_EQ(default_pdf_destination(dir.path(), "Plan"), dir / "Plan 2.pdf");
  write_file(dir / "Plan 2.pdf", "x");
  EXPECT_EQ(default_pdf_destination(dir.path(), "Plan"), dir / "Plan 3.pdf");
  // An empty or blank stem becomes Untitled and is then numbered like any other name. A stem with
  // visible characters keeps its outer spaces.
  EXPECT_EQ(default_pdf_destination(dir.path(), ""), dir / "Untitled.pdf");
  write_file(dir / "Untitled.pdf", "x");
  EXPECT_EQ(default_pdf_destination(dir.path(), " \t"), dir / "Untitled 2.pdf");
  EXPECT_EQ(default_pdf_destination(dir.path(), " spaced "), dir / " spaced .pdf");
  // Anything at the name, a folder included, takes it.
  fs::create_directory(dir / "Box.pdf");
  EXPECT_EQ(default_pdf_destination(dir.path(), "Box"), dir / "Box 2.pdf");
}

TEST(PdfDestination, UnwritableDestinationsGiveTheFolderText) {
  ScopedTempDir dir;
  // The text names the last folder of the destination, which is "missing" for missing/Note.pdf and
  // "sub" for a path ending in sub/. An empty path has no folder to name and gets the general
  // wording.
  const std::pair<fs::path, std::string> cases[] = {
      {dir / "missing" / "Note.pdf", "Couldn't save to missing."},
      {"", "Couldn't save to that folder."},
      {dir / "sub" / "", "Couldn't save to sub."},
  };
  for (const auto& [destination, want] : cases) {
    auto part = PdfPartFile::create(destination, "id");
    ASSERT_FALSE(part) << destination;
    EXPECT_EQ(part.error().kind, PdfErrorKind::folder) << destination;
    EXPECT_EQ(part.error().message, want) << destination;
  }
  // A refused destination must leave nothing behind, neither a part file nor a newly made folder.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(PdfDestination, PartFileReplacesOnlyOnCommit) {
  ScopedTempDir dir;
  write_file(dir / "Note.pdf", "previous");
  {
    auto part = PdfPartFile::create(dir / "Note.pdf", "1");
    ASSERT_TRUE(part) << part.error();
    // The part file sits in the destination's own folder, so the directory listings below would
    // show it if it stayed.
    EXPECT_EQ(part->path().parent_path(), dir.path());
    write_file(part->path(), "half written");
  }  // abandoned: the old file stays, the sibling goes
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"Note.pdf"});
  EXPECT_EQ(read_file(dir / "Note.pdf"), "previous");

  auto part = PdfPartFile::create(dir / "Note.pdf", "2");
  ASSERT_TRUE(part);
  write_file(part->path(), "%PDF new");
  ASSERT_TRUE(part->commit());
  // part is still alive here, so the temporary name must have gone through commit() itself and not
  // through the destructor.
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"Note.pdf"});
  EXPECT_EQ(read_file(dir / "Note.pdf"), "%PDF new");
}

// ---- the pipeline -------------------------------------------------------------

// A print window that plays a print page on a thread of its own and a
// printer that writes a stand-in PDF.
class FakeHost : public PrintHost {
 public:
  explicit FakeHost(PdfExportState& state) : state_(state) {}
  // The threads use this object and the state, so they are joined before the members go away. The
  // vector is walked without the mutex, which requires that no export is still using the host.
  ~FakeHost() override {
    for (auto& t : threads_) t.join();
  }

  // What the page does once its window is open (fetch the job, answer).
  std::function<void(PdfExportState&, const std::string& id)> page = [](PdfExportState& s,
                                                                        const std::string& id) {
    // Answers two pages, but only when the job can be fetched. Without an answer the export would
    // wait until its layout limit.
    if (take_pdf_export_job(s, id)) finish_pdf_export_layout(s, id, 2u, std::nullopt);
  };
  // writes produces a file and reports success, fails produces the same file and reports failure,
  // and loses produces nothing and drops the callback.
  enum class Printer { writes, fails, loses } printer = Printer::writes;
  std::optional<fs::path> downloads;
  std::optional<std::string> open_error;
  bool close_after_layout = false;

  std::optional<fs::path> downloads_dir() override { return downloads; }
  std::expected<void, std::string> open_print_window(const std::string& label,
                                                     const std::string& url, Paper) override {
    // Fails before a window is recorded or a page thread starts, so there is nothing for the host
    // to undo.
    if (open_error) return std::unexpected(*open_error);
    std::lock_guard lock(mutex_);
    urls.push_back(url);
    windows.insert(label);
    // A window's label is the prefix plus the id of the job it was opened for: "pdf-export-00ff"
    // gives "00ff". Later jobs in the same window have other ids, which is why send_print_job gets
    // the id separately.
    std::string id = label.substr(std::string("pdf-export-").size());
    // The page must not run on the calling thread, which holds mutex_ here. A page may start
    // another export, and that export calls back into this host and would lock the same mutex
    // again.
    threads_.emplace_back([this, id] { page(state_, id); });
    return {};
  }
  std::expected<void, std::string> send_print_job(const std::string& label,
                                                  const std::string& id) override {
    std::lock_guard lock(mutex_);
    if (!windows.contains(label)) return std::unexpected("gone");
    sent.emplace_back(label, id);
    threads_.emplace_back([this, id] { page(state_, id); });
    return {};
  }
  bool has_window(const std::string& label) override {
    std::lock_guard lock(mutex_);
    // The window vanishes at the moment it is asked about, so the export sees a window that closed
    // although its page had answered.
    if (close_after_layout) windows.erase(label);
    return windows.contains(label);
  }
  std::expected<void, std::string> print_to_pdf(const std::string&, const fs::path& path, Paper,
                                                std::function<void(bool)> done) override {
    std::lock_guard lock(mutex_);
    printed_to = path;
    // done is destroyed uncalled when this returns. That is the one sign of a lost print the
    // export gets before its time limit.
    if (printer == Printer::loses) return {};
    // The file is written for a failing printer too, so a failed export has a real part file to
    // remove.
    write_file(path, "%PDF-1.5 fake");
    // printer is read on the new thread, so tests change it between exports and not during one.
    threads_.emplace_back([this, done = std::move(done)] { done(printer == Printer::writes); });
    return {};
  }
  void destroy_window(const std::string& label) override {
    std::lock_guard lock(mutex_);
    windows.erase(label);
    // Counts calls, including one for a window that had already gone.
    ++destroyed;
  }

  std::mutex mutex_;
  // Tests read and change these fields without the mutex. That is sound only while no export is
  // running and no page thread is touching the host.
  std::set<std::string> windows;
  std::vector<std::string> urls;
  std::vector<std::pair<std::string, std::string>> sent;  // label, job id
  int destroyed = 0;
  fs::path printed_to;

 private:
  PdfExportState& state_;
  // Grows under mutex_. Finished threads stay here until the destructor joins them.
  std::vector<std::thread> threads_;
};

struct PipelineFixture : ::testing::Test {
  // Long enough for a loaded machine (or a sanitizer build) to finish a
  // print that does finish. Only the silent page waits out its layout
  // limit; no case waits out the print limit, so a wait that reaches it
  // shows a lost print that was not noticed.
  static constexpr auto kPrintLimit = 120s;
  // Declared before host so that it is destroyed after it: the host's destructor joins page
  // threads that may still be using this state.
  PdfExportState state{PdfExportTimeouts{2s, kPrintLimit}};
  FakeHost host{state};
  ScopedTempDir dir;
  ExportRequest request{"# Plan", "/notes/Plan.md", "/notes", Paper::a4, std::nullopt};

  // No job left, and no window but the kept one, free for the next export.
  void expect_tidy(std::size_t kept = 0) {
    EXPECT_EQ(host.windows.size(), kept);
    if (kept) {
      // A failed ASSERT leaves just this helper and the calling test goes on. It also keeps the
      // lines below from reading an empty kept_window.
      ASSERT_TRUE(state.kept_window);
      EXPECT_TRUE(host.windows.contains(state.kept_window->label));
      EXPECT_FALSE(state.kept_window->busy);
    } else {
      EXPECT_FALSE(state.kept_window);
    }
    EXPECT_TRUE(state.jobs.empty());
    EXPECT_TRUE(state.layout_waiters.empty());
  }
};

TEST_F(PipelineFixture, DefaultDestinationsInDownloads) {
  host.downloads = dir.path();
  auto first = export_pdf(host, state, request);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->path, (dir / "Plan.pdf").string());
  EXPECT_EQ(first->pages, 2u);
  EXPECT_EQ(export_result_json(*first),
            R"({"path":")" + (dir / "Plan.pdf").string() + R"(","pages":2})");
  ASSERT_EQ(host.urls.size(), 1u);
  EXPECT_TRUE(host.urls[0].starts_with("/print?job=")) << host.urls[0];
  // The job id in the address is 16 characters long, and the address ends with it.
  EXPECT_EQ(host.urls[0].size(), std::string("/print?job=").size() + 16);
  expect_tidy(1);

  auto second = export_pdf(host, state, request);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->path, (dir / "Plan 2.pdf").string());
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"Plan.pdf", "Plan 2.pdf"}));
  EXPECT_EQ(read_file(dir / "Plan 2.pdf"), "%PDF-1.5 fake");

  host.downloads.reset();
  EXPECT_EQ(export_pdf(host, state, request).error().message,
            "Couldn't find the Downloads folder.");
}

TEST_F(PipelineFixture, GivenDestinationIsWrittenExactlyAndReplaced) {
  request.destination = (dir / "out").string();  // no extension added
  write_file(dir / "out", "old");
  auto result = export_pdf(host, state, request);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->path, (dir / "out").string());
  EXPECT_EQ(read_file(dir / "out"), "%PDF-1.5 fake");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out"});

  request.destination = (dir / "nowhere" / "x.pdf").string();
  auto unwritable = export_pdf(host, state, request);
  EXPECT_EQ(unwritable.error().kind, PdfErrorKind::folder);
  EXPECT_EQ(unwritable.error().message, "Couldn't save to nowhere.");
  EXPECT_TRUE(host.urls.size() == 1u) << "no window for an unwritable folder";
}

TEST_F(PipelineFixture, KeptWindowServesTheNextExportsUntilItFails) {
  request.destination = (dir / "Plan.pdf").string();
  ASSERT_TRUE(export_pdf(host, state, request));
  ASSERT_TRUE(state.kept_window);
  const std::string first = state.kept_window->label;

  // The next job goes to the open page: no window is opened.
  auto again = export_pdf(host, state, request);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(host.urls.size(), 1u);
  ASSERT_EQ(host.sent.size(), 1u);
  EXPECT_EQ(host.sent[0].first, first);
  // The label was built from the first job's id, so a new id for the second job cannot rebuild it.
  EXPECT_NE("pdf-export-" + host.sent[0].second, first) << "a job id of its own";
  expect_tidy(1);

  // The other paper: the kept window makes way for one of that size.
  request.paper = Paper::letter;
  ASSERT_TRUE(export_pdf(host, state, request));
  // The paper is tied to the window, so the letter export opens a second one. One window left in
  // expect_tidy shows that the a4 window was closed.
  EXPECT_EQ(host.urls.size(), 2u);
  expect_tidy(1);
  EXPECT_NE(state.kept_window->label, first);
  EXPECT_EQ(state.kept_window->paper, Paper::letter);

  // A failure in the kept window closes it; the next export opens another.
  host.page = [](PdfExportState& s, const std::string& id) {
    finish_pdf_export_layout(s, id, std::nullopt, "The note did not render.");
  };
  EXPECT_EQ(export_pdf(host, state, request).error().message, "The note did not render.");
  // The failing job did go to the kept window: one sent job from the second export and one from
  // this one.
  EXPECT_EQ(host.sent.size(), 2u);
  expect_tidy(0);
  host.page = [](PdfExportState& s, const std::string& id) {
    finish_pdf_export_layout(s, id, 1u, std::nullopt);
  };
  ASSERT_TRUE(export_pdf(host, state, request));
  EXPECT_EQ(host.urls.size(), 3u);
  expect_tidy(1);

  // A kept window closed from outside is replaced, not waited on.
  host.windows.clear();
  auto replaced = export_pdf(host, state, request);
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(host.urls.size(), 4u);
  // The two counts together show the path taken: a fourth window was opened, and no job was
  // delivered to the one that vanished.
  EXPECT_EQ(host.sent.size(), 2u);
  expect_tidy(1);
}

TEST_F(PipelineFixture, ExportWhileTheKeptWindowIsBusyUsesAWindowOfItsOwn) {
  request.destination = (dir / "Outer.pdf").string();
  ExportRequest inner_request = request;
  inner_request.destination = (dir / "Inner.pdf").string();
  std::atomic<bool> nested{false};
  std::optional<std::expected<ExportResult, PdfError>> inner;
  // The first page starts a second export before it answers.
  host.page = [&](PdfExportState& s, const std::string& id) {
    // This runs while the outer export waits for its layout answer, so the kept window is busy,
    // and the inner export must finish within the outer's two-second layout limit. exchange() lets
    // the first page through alone; the inner export's page runs the same function and would
    // otherwise start exports without end. inner is set before the outer answer, so the test can
    // read it once the outer export has returned.
    if (!nested.exchange(true)) inner = export_pdf(host, s, inner_request);
    finish_pdf_export_layout(s, id, 3u, std::nullopt);
  };
  auto outer = export_pdf(host, state, request);
  ASSERT_TRUE(outer) << outer.error();
  ASSERT_TRUE(inner && *inner) << (inner ? inner->error().message : "no inner export");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"Inner.pdf", "Outer.pdf"}));
  EXPECT_EQ(host.urls.size(), 2u);
  EXPECT_EQ(host.destroyed, 1) << "the second window goes, the kept one stays";
  expect_tidy(1);
  // urls[0] belongs to the window opened first, which is the outer export's. Its id must rebuild
  // the kept label.
  EXPECT_EQ(state.kept_window->label,
            "pdf-export-" + host.urls[0].substr(std::string("/print?job=").size()));
}

// Every failure leaves a file that was at the destination untouched, adds
// no file, and removes the window and both table entries.
TEST_F(PipelineFixture, FailuresKeepThePreviousFileAndTidyUp) {
  using Page = std::function<void(PdfExportState&, const std::string&)>;
  struct Case {
    const char* name;
    Page page;
    FakeHost::Printer printer;
    bool close_after_layout;
    const char* want;
  };
  // Gives no answer at all, so this case runs until the layout limit.
  Page silent = [](PdfExportState&, const std::string&) {};
  Page fails = [](PdfExportState& s, const std::string& id) {
    finish_pdf_export_layout(s, id, 4u, "The note took too long to draw for the PDF.");
  };
  Page blank = [](PdfExportState& s, const std::string& id) {
    finish_pdf_export_layout(s, id, std::nullopt, std::nullopt);
  };
  Page drops = [](PdfExportState& s, const std::string& id) {
    // This page bypasses finish_pdf_export_layout and has to take the table's lock itself. Erasing
    // the entry destroys the promise unanswered, which wakes the waiting export with a broken
    // promise instead of leaving it to the time limit.
    std::lock_guard lock(s.waiters_mutex);
    s.layout_waiters.erase(id);
  };
  // Keeps a copy of the default page, because the loop overwrites host.page in its first round.
  Page fine = host.page;
  const Case cases[] = {
      {"layout time-out", silent, FakeHost::Printer::writes, false,
       "The note took too long to lay out."},
      {"page error", fails, FakeHost::Printer::writes, false,
       "The note took too long to draw for the PDF."},
      {"no pages", blank, FakeHost::Printer::writes, false, "The note laid out no pages."},
      {"slot dropped", drops, FakeHost::Printer::writes, false,
       "The export stopped before the note was laid out."},
      {"window gone", fine, FakeHost::Printer::writes, true, "The print window closed early."},
      {"printer fails", fine, FakeHost::Printer::fails, false, "Couldn't print the note."},
      {"print lost", fine, FakeHost::Printer::loses, false, "Printing the note didn't finish."},
  };
  request.destination = (dir / "Plan.pdf").string();
  for (const auto& c : cases) {
    // Written anew in each round, so every case starts with the same file and cannot pass on what
    // an earlier one left.
    write_file(dir / "Plan.pdf", "previous");
    host.page = c.page;
    host.printer = c.printer;
    host.close_after_layout = c.close_after_layout;
    auto started = std::chrono::steady_clock::now();
    auto result = export_pdf(host, state, request);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().message, c.want) << c.name;
    EXPECT_EQ(result.error().kind, PdfErrorKind::other) << c.name;
    EXPECT_EQ(read_file(dir / "Plan.pdf"), "previous") << c.name;
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"Plan.pdf"}) << c.name;
    // Called with no kept window: a failure at any of these stages also gives up the window it
    // used.
    expect_tidy();
    if (c.printer == FakeHost::Printer::loses) {
      // A print the host dropped ends the wait at once, not at the limit.
      EXPECT_LT(std::chrono::steady_clock::now() - started, kPrintLimit);
    }
  }
  // A layout answer after the export ended finds nobody and changes nothing.
  finish_pdf_export_layout(state, "0000000000000000", 1u, std::nullopt);
  EXPECT_TRUE(state.layout_waiters.empty());

  host.open_error = "no display";
  EXPECT_EQ(export_pdf(host, state, request).error().message,
            "Couldn't open the print window: no display");
  expect_tidy();
}

// ---- the warm-up ------------------------------------------------------------

TEST_F(PipelineFixture, WarmUpOpensTheKeptWindowTheFirstExportThenTakes) {
  std::vector<std::string> laid_out;
  host.page = [&](PdfExportState& s, const std::string& id) {
    auto job = take_pdf_export_job(s, id);
    ASSERT_TRUE(job);
    // Recorded before the answer is given, because the answer lets the export finish and the test
    // then reads laid_out on its own thread.
    laid_out.push_back(job->markdown);
    finish_pdf_export_layout(s, id, 1u, std::nullopt);
  };
  auto scratch = dir / "scratch";
  ASSERT_TRUE(warm_pdf_export(host, state, Paper::a4, scratch));
  ASSERT_EQ(laid_out.size(), 1u);
  EXPECT_EQ(laid_out[0], warm_up_note());
  EXPECT_TRUE(host.printed_to.string().starts_with(scratch.string())) << host.printed_to;
  EXPECT_FALSE(fs::exists(scratch)) << "the warm-up's PDF and folder are removed";
  // A warm-up does not count as an export. If it set this flag, the flag would no longer tell
  // whether a real export had come.
  EXPECT_FALSE(state.exports_begun);
  expect_tidy(1);

  request.destination = (dir / "Plan.pdf").string();
  ASSERT_TRUE(export_pdf(host, state, request));
  EXPECT_EQ(host.urls.size(), 1u) << "the export opened no window of its own";
  ASSERT_EQ(host.sent.size(), 1u);
  EXPECT_EQ(laid_out.back(), "# Plan");
  expect_tidy(1);

  // Once an export has begun (or a window is kept) there is nothing to warm.
  EXPECT_EQ(warm_pdf_export(host, state, Paper::a4, scratch).error(), kNothingToWarm);
  EXPECT_EQ(host.urls.size(), 1u);
  PdfExportState fresh;
  FakeHost other(fresh);
  other.downloads = dir.path();
  ASSERT_TRUE(export_pdf(other, fresh, request));
  // Above, both reasons to refuse hold at once. Dropping the kept window here leaves exports_begun
  // as the single reason, so that check is tested alone.
  fresh.kept_window.reset();
  EXPECT_EQ(warm_pdf_export(other, fresh, Paper::a4, scratch).error(), kNothingToWarm);
  EXPECT_EQ(other.urls.size(), 1u);
}

// Whenever an export comes during the warm-up (before its layout answer, or
// while it prints), it waits and takes the warmed window.
TEST_F(PipelineFixture, ExportDuringTheWarmUpWaitsForItsWindow) {
  request.destination = (dir / "Plan.pdf").string();
  std::optional<std::expected<ExportResult, PdfError>> result;
  std::thread exporter;
  bool warming = true;
  host.page = [&](PdfExportState& s, const std::string& id) {
    if (warming) {
      // Cleared before the exporter starts, because the export's own page runs this function too
      // and must go straight to its answer.
      warming = false;
      exporter = std::thread([&] { result = export_pdf(host, s, request); });
      while (!s.exports_begun) std::this_thread::yield();
    }
    // In the first page this comes after exports_begun is set, so the export is certain to have
    // arrived while the warm-up was still waiting for its layout.
    finish_pdf_export_layout(s, id, 1u, std::nullopt);
  };
  ASSERT_TRUE(warm_pdf_export(host, state, Paper::a4, dir / "scratch"));
  exporter.join();
  ASSERT_TRUE(result && *result) << (result ? result->error().message : "no result");
  EXPECT_EQ(host.urls.size(), 1u);
  EXPECT_EQ(host.sent.size(), 1u);
  expect_tidy(1);

  // A warm-up that fails gives its window up, and a waiting export opens its own.
  PdfExportState other_state{PdfExportTimeouts{2s, kPrintLimit}};
  FakeHost failing(other_state);
  failing.page = [&](PdfExportState& s, const std::string& id) {
    auto job = take_pdf_export_job(s, id);
    // The warm-up's page and the export's page share this function, and the note's text tells them
    // apart.
    if (job && job->markdown == warm_up_note()) {
      // Assigning to a std::thread that is still joinable ends the program, so the join in the
      // first half must come before this.
      exporter = std::thread([&] { result = export_pdf(failing, s, request); });
      while (!s.exports_begun) std::this_thread::yield();
      finish_pdf_export_layout(s, id, std::nullopt, "The note did not render.");
      return;
    }
    finish_pdf_export_layout(s, id, 1u, std::nullopt);
  };
  EXPECT_EQ(warm_pdf_export(failing, other_state, Paper::a4, dir / "scratch").error(),
            "The note did not render.");
  exporter.join();
  ASSERT_TRUE(result && *result) << (result ? result->error().message : "no result");
  // One window for the failed warm-up and one for the export. No job was sent, so the failed
  // window was not used again.
  EXPECT_EQ(failing.urls.size(), 2u);
  EXPECT_TRUE(failing.sent.empty());
}

}  // namespace
}  // namespace lirn::files
