// Workspace index benchmark. Every figure is printed with a baseline measured
// in the same run on the same files, and the load average beside it:
//   - full build vs reading every file once, and vs bare SQLite inserting the
//     same bodies into the same FTS5 tables in one transaction;
//   - the index's size by table (dbstat) against the notes';
//   - one save's index update, first after an open and later ones;
//   - reconcile with nothing changed vs a walk that stats every file;
//   - search as the desktop runs it, per query class (each class at least
//     200 distinct queries, each timed once after an idle pause), vs the
//     plain FTS5 query on the same tables and rg -i -l;
//   - whether the results equal every stage run afresh and, for the
//     substring stage, a trigram table that keeps positions;
//   - peak resident memory of the build (measured in a child process).
//
//   lirn-bench-index <workspace made by lirn-bench-genws> [queries per class] [--stress [N]]
//
// --stress runs one busy loop per core (or N) beside every figure.
// LIRN_BENCH_INDEX_CACHE=<dir> keeps the built index in <dir> between runs;
// with LIRN_BENCH_QUERIES_ONLY=1 the build figures are skipped and an index
// left there is reused (the query figures of a 50k workspace in minutes), or
// built once without its baselines when none is there.
// LIRN_BENCH_BUILD_ONLY=1 stops after the build figures;
// LIRN_BENCH_BUILD_RUNS=N runs the build and its baseline alternately N
// times (3 by default) and prints medians, CPU time beside wall time.
// LIRN_BENCH_PAUSE_MS (50) is the idle pause before each timed search.
// LIRN_BENCH_QUERIES_OUT=<file> writes the query classes as JSON (the page's
// bench reads them); LIRN_BENCH_BASELINES_ONLY=1 then prints only the plain
// FTS5 and rg baselines of the kept index, for the page's bench to show
// beside its own figures. LIRN_BENCH_NO_CHECK=1 skips the result checks,
// LIRN_BENCH_NO_REFERENCE=1 the full-detail one; LIRN_BENCH_REFERENCE=<file>
// says where that table is kept (by default in the cache directory, rebuilt
// when the index's documents changed).

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_load.h"
#include "index_queries.h"
#include "index_reference.h"
#include "workspace_index/commands.h"
#include "workspace_index/index_db.h"
#include "workspace_index/manager.h"
#include "workspace_index/search.h"
#include "workspace_index/serialize.h"
#include "workspace_index/store.h"
#include "workspace_index/substring.h"
#include "workspace_index/vocabulary.h"

namespace fs = std::filesystem;
using namespace lirn::workspace_index;
using Clock = std::chrono::steady_clock;
using lirn::bench::load_average;

extern char** environ;

namespace {

double seconds_of(const std::function<void()>& fn) {
  auto start = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<fs::path> markdown_files(const fs::path& root) {
  std::vector<fs::path> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path().filename().string().starts_with(".")) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && it->path().extension() == ".md") out.push_back(it->path());
  }
  return out;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void drop_index(const fs::path& cache) { fs::remove_all(cache); }

double resident_mib() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

double cpu_seconds_of(const struct rusage& usage) {
  const auto of = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return of(usage.ru_utime) + of(usage.ru_stime);
}

double process_cpu_seconds() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return cpu_seconds_of(usage);
}

double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return std::nan("");
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5))];
}

double run_rg(const std::string& word, const fs::path& root) {
  std::vector<std::string> args{"rg", "-i",   "-l", "-F",         "--no-messages",
                                "-g", "*.md", word, root.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  double t = seconds_of([&] {
    if (posix_spawnp(&pid, "rg", &actions, nullptr, argv.data(), environ) != 0) return;
    int status = 0;
    waitpid(pid, &status, 0);
  });
  posix_spawn_file_actions_destroy(&actions);
  return pid ? t : -1;
}

constexpr std::size_t kRgQueries = 5;

// The plain FTS5 query a class's search stands beside: the query's terms as
// prefix phrases ranked by bm25 on the word table, or for the substring
// class its trigram candidates ranked on the trigram table; 20 rows.
double plain_fts5_seconds(Connection& conn, const std::string& label, const std::string& query) {
  const auto terms = tokenize_query(query);
  const bool substring = label == "substring";
  const std::string expression = substring ? build_trigram_candidates(trigram_terms(terms))
                                           : build_match_expression(terms, std::nullopt);
  return seconds_of([&] {
    auto stmt = conn.cached(substring ? "SELECT rowid, rank FROM docs_trigram WHERE docs_trigram "
                                        "MATCH ?1 ORDER BY rank LIMIT 20"
                                      : "SELECT rowid, bm25(docs_fts, 10, 1) AS r FROM docs_fts "
                                        "WHERE docs_fts MATCH ?1 ORDER BY r LIMIT 20");
    if (!stmt) return;
    stmt->bind(1, std::string_view(expression));
    while (auto row = stmt->step())
      if (!*row) break;
  });
}

// Where the index's bytes go, by what each table holds (dbstat).
void print_sizes(const fs::path& index_file, std::size_t note_bytes) {
  auto conn = Connection::open(index_file.string(), SQLITE_OPEN_READONLY);
  if (!conn) return;
  auto stmt = conn->prepare(
      "SELECT CASE\n"
      "  WHEN name = 'docs_fts_content' THEN 'bodies'\n"
      "  WHEN name LIKE 'docs_fts%' THEN 'word index'\n"
      "  WHEN name LIKE 'docs_trigram%' THEN 'trigram index'\n"
      "  WHEN name LIKE 'links%' THEN 'links'\n"
      "  WHEN name = 'documents' OR name LIKE 'sqlite_autoindex_documents%' THEN 'documents'\n"
      "  ELSE 'other' END AS part, sum(pgsize) FROM dbstat GROUP BY part ORDER BY 2 DESC");
  if (!stmt) {
    std::printf("  (dbstat unavailable: %s)\n", stmt.error().message.c_str());
    return;
  }
  std::printf("  by part (dbstat):");
  while (auto row = stmt->step()) {
    if (!*row) break;
    const double mib = static_cast<double>(stmt->column_int(1)) / 1048576.0;
    std::printf(" %s %.1f MiB (%.2fx);", stmt->column_text(0).c_str(), mib,
                mib * 1048576.0 / static_cast<double>(note_bytes));
  }
  if (auto free = conn->prepare("PRAGMA freelist_count"); free && free->step().value_or(false))
    std::printf(" free pages %lld", static_cast<long long>(free->column_int(0)));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned stress = lirn::bench::take_stress_switch(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <workspace> [queries per class] [--stress [N]]\n", argv[0]);
    return 2;
  }
  const lirn::bench::BusyLoops busy(stress);
  if (busy.count()) std::printf("beside %zu busy loops\n", busy.count());
  const fs::path root = fs::canonical(argv[1]);
  const std::size_t per_class = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  const char* pause_text = std::getenv("LIRN_BENCH_PAUSE_MS");
  const int pause_ms = pause_text ? std::max(0, std::atoi(pause_text)) : 50;
  const char* kept_cache = std::getenv("LIRN_BENCH_INDEX_CACHE");
  const bool queries_only = std::getenv("LIRN_BENCH_QUERIES_ONLY") != nullptr;
  const fs::path cache =
      kept_cache ? fs::path(kept_cache)
                 : fs::temp_directory_path() / ("lirn-bench-cache-" + std::to_string(getpid()));
  const std::string ws = root.string();

  auto files = markdown_files(root);
  std::size_t bytes = 0;
  for (auto& f : files) bytes += fs::file_size(f);
  std::printf("workspace: %zu notes, %.1f MiB\n", files.size(), bytes / 1048576.0);

  // Warm the page cache so every timing reads from memory.
  for (auto& f : files) (void)read_all(f);

  if (!queries_only) {
    const double read_once = seconds_of([&] {
      std::size_t total = 0;
      for (auto& f : files) total += read_all(f).size();
      if (total != bytes) std::printf("(files changed while reading)\n");
    });

    // Bare SQLite: the same bodies, the same FTS5 tables, one transaction.
    const auto bare_run = [&] {
      return seconds_of([&] {
        const fs::path bare_dir = cache.string() + "-bare";
        fs::path db_path = bare_dir / "bare.db";
        fs::create_directories(bare_dir);
        sqlite3* db = nullptr;
        sqlite3_open(db_path.c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                     "CREATE VIRTUAL TABLE docs_fts USING fts5(name, body, tokenize='unicode61', "
                     "prefix='2');"
                     "CREATE VIRTUAL TABLE docs_trigram USING fts5(name, body, tokenize='trigram', "
                     "detail=none, content='', contentless_delete=1); BEGIN;",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt *a = nullptr, *b = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO docs_fts(rowid,name,body) VALUES(?1,?2,?3)", -1, &a,
                           nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO docs_trigram(rowid,name,body) VALUES(?1,?2,?3)", -1, &b,
                           nullptr);
        std::int64_t id = 0;
        for (auto& f : files) {
          std::string body = read_all(f);
          if (body.size() > kMaxIndexedBodyBytes) body.clear();
          std::string name = f.filename().string();
          ++id;
          for (sqlite3_stmt* s : {a, b}) {
            sqlite3_bind_int64(s, 1, id);
            sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 3, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
            sqlite3_step(s);
            sqlite3_reset(s);
          }
        }
        sqlite3_finalize(a);
        sqlite3_finalize(b);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        drop_index(bare_dir);
      });
    };

    // The real build, in a child so its peak memory and CPU time are its own.
    struct rusage usage {};
    const auto build_run = [&] {
      drop_index(cache);
      return seconds_of([&] {
        std::fflush(stdout);  // or the child prints what is buffered again
        pid_t pid = fork();
        if (pid == 0) {
          const double before = resident_mib();
          int code = 0;
          {
            WorkspaceIndexManager m;
            m.open_workspace_index(cache, ws);
            auto r = m.reconcile_workspace_index(ws);
            code = r && r->documentCount == files.size() ? 0 : 1;
            const double after = resident_mib();
            std::printf(
                "resident before the build %.1f MiB, after it with the index open %.1f MiB "
                "(%.2fx)\n",
                before, after, after / before);
            std::fflush(stdout);
          }
          _exit(code);
        }
        int status = 0;
        wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("build FAILED\n");
      });
    };
    // The build and its baseline alternate (LIRN_BENCH_BUILD_RUNS times, 3
    // by default) so a change of load meets both alike; the figures are the
    // medians. CPU time beside wall time tells waiting for a core on a
    // loaded machine from work.
    const char* runs_text = std::getenv("LIRN_BENCH_BUILD_RUNS");
    const int build_runs = runs_text ? std::max(1, std::atoi(runs_text)) : 3;
    std::vector<double> ratios, bares, bare_cpus, builds, build_cpus, peaks;
    for (int i = 0; i < build_runs; ++i) {
      const double cpu_before = process_cpu_seconds();
      const double bare_sqlite = bare_run();
      const double bare_cpu = process_cpu_seconds() - cpu_before;
      const double build = build_run();
      const double build_cpu = cpu_seconds_of(usage);
      bares.push_back(bare_sqlite);
      bare_cpus.push_back(bare_cpu);
      builds.push_back(build);
      build_cpus.push_back(build_cpu);
      peaks.push_back(usage.ru_maxrss / 1024.0);
      ratios.push_back(build / bare_sqlite);
      std::printf(
          "run %d: build %.2f s (CPU %.2f s), bare inserts %.2f s (CPU %.2f s), %.3fx; load %s\n",
          i + 1, build, build_cpu, bare_sqlite, bare_cpu, build / bare_sqlite,
          load_average().c_str());
    }
    const double bare_sqlite = percentile(bares, 0.5), build = percentile(builds, 0.5);
    std::printf(
        "build / bare inserts over %d alternating runs: min %.3fx, median %.3fx, max %.3fx\n",
        build_runs, *std::min_element(ratios.begin(), ratios.end()), percentile(ratios, 0.5),
        *std::max_element(ratios.begin(), ratios.end()));
    std::printf(
        "full build (medians): %.2f s, CPU %.2f s = %.1fx reading every file (%.3f s), %.2fx bare "
        "SQLite FTS5 inserts in the same run (%.2f s, CPU %.2f s)\n",
        build, percentile(build_cpus, 0.5), build / read_once, read_once, percentile(ratios, 0.5),
        bare_sqlite, percentile(bare_cpus, 0.5));
    std::printf(
        "build: %.2f MiB/s (bare inserts %.2f MiB/s); peak RSS %.1f MiB (workspace %.1f MiB)\n",
        bytes / 1048576.0 / build, bytes / 1048576.0 / bare_sqlite, percentile(peaks, 0.5),
        bytes / 1048576.0);
  }

  // The index the last build left, closed, against the notes it holds.
  const fs::path index_file = index_db_path(cache, ws);
  if (!fs::exists(index_file)) {
    std::printf("building the index once (no baselines)...\n");
    std::fflush(stdout);
    WorkspaceIndexManager index;
    index.open_workspace_index(cache, ws);
    (void)index.reconcile_workspace_index(ws);
  }
  {
    std::error_code ec;
    const auto index_bytes = fs::file_size(index_file, ec);
    const auto log_bytes = fs::exists(index_file.string() + "-wal")
                               ? fs::file_size(index_file.string() + "-wal", ec)
                               : 0;
    std::printf("index size: %.1f MiB (%.2fx the notes' %.1f MiB), write-ahead log left %.1f MiB\n",
                index_bytes / 1048576.0,
                static_cast<double>(index_bytes) / static_cast<double>(bytes), bytes / 1048576.0,
                log_bytes / 1048576.0);
    print_sizes(index_file, bytes);
  }

  // Queries from the generator's vocabulary (rank order).
  std::vector<std::string> vocab;
  {
    std::ifstream in(root / ".bench-vocab");
    for (std::string w; std::getline(in, w);) vocab.push_back(w);
  }
  const auto classes = lirn::bench::make_query_classes(vocab, per_class);
  if (const char* out = std::getenv("LIRN_BENCH_QUERIES_OUT"))
    std::ofstream(out) << lirn::bench::query_classes_json(classes);
  // Each query of each class once after an idle pause, through `search`
  // (the desktop path) when given, beside the plain FTS5 query and rg.
  const auto time_classes = [&](const std::function<void(const std::string&)>& search) {
    for (const auto& c : classes) {
      auto baseline = open_reader(index_file).value();
      (void)baseline.exec("PRAGMA cache_size = -32768;");
      std::vector<double> wall, cpu, plain;
      for (const auto& q : c.queries) {
        if (search) {
          std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
          const double cpu_before = thread_cpu_seconds();
          wall.push_back(seconds_of([&] { search(q); }));
          cpu.push_back(thread_cpu_seconds() - cpu_before);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        plain.push_back(plain_fts5_seconds(baseline, c.label, q));
      }
      std::vector<double> rg;
      for (std::size_t i = 0; i < c.queries.size() && i < kRgQueries; ++i)
        rg.push_back(run_rg(c.queries[i].substr(0, c.queries[i].find(' ')), root));
      std::printf("  %-18s %3zu queries:", c.label.c_str(), c.queries.size());
      if (search)
        std::printf(" desktop p50 / p95 %6.2f / %6.2f ms (CPU %5.2f / %5.2f), p95 %5.2fx plain |",
                    percentile(wall, 0.5) * 1e3, percentile(wall, 0.95) * 1e3,
                    percentile(cpu, 0.5) * 1e3, percentile(cpu, 0.95) * 1e3,
                    percentile(wall, 0.95) / percentile(plain, 0.95));
      std::printf(" plain FTS5 %6.2f / %6.2f ms | rg %6.1f ms | load %s\n",
                  percentile(plain, 0.5) * 1e3, percentile(plain, 0.95) * 1e3,
                  percentile(rg, 0.5) * 1e3, load_average().c_str());
      std::fflush(stdout);
    }
  };
  const auto describe_timing = [&](bool desktop) {
    std::printf(
        "%s each query once after an idle pause of %d ms; beside it the plain FTS5 query on the "
        "same tables\n(prefix terms ranked by bm25; for the substring class its trigram "
        "candidates by rank, 20 rows) and\nrg -i -l for the first word of the class's first %zu "
        "queries (p50); load %s\n",
        desktop ? "search as the desktop runs it (its command body: the manager's search and the "
                  "JSON reply, limit 20),"
                : "baselines:",
        pause_ms, kRgQueries, load_average().c_str());
  };
  if (std::getenv("LIRN_BENCH_BASELINES_ONLY")) {
    describe_timing(false);
    time_classes({});
    return 0;
  }

  // One save's index update as the desktop makes it (the path only; the
  // index reads the file): the first after an open, while the open's
  // reconcile runs beside it as in the desktop, and later ones. The open's
  // reconcile alone and the first save after it, once it is over, are
  // printed apart so the wait behind it shows.
  {
    const fs::path note = files[files.size() / 3];
    const std::string body = read_all(note);
    int saves = 0;
    const auto save = [&](WorkspaceIndexManager& index) {
      std::ofstream(note, std::ios::binary | std::ios::trunc)
          << body << "\nsaved " << ++saves << "\n";
      return seconds_of([&] { (void)index.upsert_indexed_path(ws, note.string(), std::nullopt); });
    };
    std::vector<double> beside, reconcile_alone, first_after, later;
    for (int i = 0; i < 3; ++i) {
      {
        WorkspaceIndexManager index;
        index.open_workspace_index(cache, ws);
        std::atomic<bool> started{false};
        std::thread background([&] {
          started = true;
          (void)index.reconcile_workspace_index(ws);
        });
        while (!started) std::this_thread::yield();
        beside.push_back(save(index));
        background.join();
      }
      WorkspaceIndexManager index;
      index.open_workspace_index(cache, ws);
      reconcile_alone.push_back(seconds_of([&] { (void)index.reconcile_workspace_index(ws); }));
      first_after.push_back(save(index));
      for (int k = 0; k < 5; ++k) later.push_back(save(index));
    }
    std::ofstream(note, std::ios::binary | std::ios::trunc) << body;
    {
      WorkspaceIndexManager index;
      index.open_workspace_index(cache, ws);
      (void)index.reconcile_workspace_index(ws);
    }
    std::printf(
        "one save's index update (%zu notes): first after an open, beside its reconcile %.1f ms "
        "(max %.1f); the open's reconcile alone %.1f ms, the first save after it %.1f ms; later "
        "saves %.1f / %.1f ms (p50 / p95) = first beside the reconcile %.2fx a later one; load "
        "%s\n",
        files.size(), percentile(beside, 0.5) * 1e3,
        *std::max_element(beside.begin(), beside.end()) * 1e3,
        percentile(reconcile_alone, 0.5) * 1e3, percentile(first_after, 0.5) * 1e3,
        percentile(later, 0.5) * 1e3, percentile(later, 0.95) * 1e3,
        percentile(beside, 0.5) / percentile(later, 0.5), load_average().c_str());
  }

  if (std::getenv("LIRN_BENCH_BUILD_ONLY")) {
    if (!kept_cache) drop_index(cache);
    return 0;
  }

  WorkspaceIndexManager m;
  m.open_workspace_index(cache, ws);
  (void)m.reconcile_workspace_index(
      ws);  // the first reconcile after an open advances; measure the next
  std::vector<double> reconciles, walks;
  for (int i = 0; i < 5; ++i) {
    reconciles.push_back(seconds_of([&] { (void)m.reconcile_workspace_index(ws); }));
    walks.push_back(seconds_of([&] {
      std::size_t n = 0;
      for (auto it = fs::recursive_directory_iterator(root);
           it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        ++n;
      }
      if (n == 0) std::printf("empty walk\n");
    }));
  }
  std::printf("reconcile, nothing changed: %.1f ms = %.2fx a bare stat walk (%.1f ms)\n",
              percentile(reconciles, 0.5) * 1e3,
              percentile(reconciles, 0.5) / percentile(walks, 0.5), percentile(walks, 0.5) * 1e3);

  {
    auto snapshot = m.read_snapshot(ws).value();
    auto reader = open_reader(snapshot.index_file).value();
    std::size_t rows = 0, held = 0;
    double load = seconds_of([&] {
      auto v = load_vocabulary(reader).value();
      rows = v.order.size();
      held = vocabulary_bytes(v);
    });
    std::printf(
        "vocabulary load (once per open or changing reconcile): %.1f ms, %zu terms, %.1f MiB "
        "kept\n",
        load * 1e3, rows, held / 1048576.0);
  }
  describe_timing(true);
  // The desktop's search command body: the manager's search and the hits
  // written as the JSON reply the page receives.
  CommandContext commands;
  commands.manager = std::shared_ptr<WorkspaceIndexManager>(&m, [](WorkspaceIndexManager*) {});
  time_classes([&](const std::string& q) {
    (void)workspace_index_search(commands, ws, q, std::uint64_t{20});
  });

  // Results: the desktop path against every stage run afresh on a reader
  // (the substring stage reading every candidate's text), and the substring
  // stage of every query against a trigram table with positions.
  if (!std::getenv("LIRN_BENCH_NO_CHECK")) {
    std::size_t queries = 0, differences = 0, stages = 0, stage_differences = 0;
    std::optional<lirn::bench::SubstringReference> reference;
    if (!std::getenv("LIRN_BENCH_NO_REFERENCE")) {
      const char* given = std::getenv("LIRN_BENCH_REFERENCE");
      reference = lirn::bench::SubstringReference::open(
          index_file, given ? fs::path(given) : cache / "full-detail-reference.db");
      if (!reference) std::printf("the full-detail reference could not be made\n");
      if (reference && reference->build_seconds > 0)
        std::printf("reference built in %.1f s\n", reference->build_seconds);
    }
    auto reader = open_reader(index_file).value();
    const auto lengths = load_document_lengths(reader).value();
    const auto vocabulary = load_vocabulary(reader).value();
    for (const auto& c : classes) {
      for (const auto& q : c.queries) {
        ++queries;
        SearchOptions every;
        every.every_stage = true;
        auto fresh = search_index(reader, ws, q, 20, every);
        auto kept = m.search_workspace_index(ws, q, 20);
        if (!fresh || !kept || serialize_search_hits(*fresh) != serialize_search_hits(*kept)) {
          if (++differences <= 3) std::printf("  differs: %s\n", q.c_str());
        }
        const auto terms = trigram_terms(tokenize_query(q));
        if (!reference || terms.empty()) continue;
        ++stages;
        const auto expected = reference->expected(terms, 100);
        std::vector<std::pair<std::int64_t, std::uint64_t>> ours;
        if (auto ranked = substring_matches(reader, terms, 100, &lengths, &vocabulary))
          for (auto [id, rank] : *ranked) ours.emplace_back(id, std::bit_cast<std::uint64_t>(rank));
        if (ours != expected && ++stage_differences <= 3)
          std::printf("  substring stage differs from full detail: %s\n", q.c_str());
      }
    }
    std::printf(
        "results: the desktop path's top 20 differ from every stage run afresh in %zu of %zu "
        "queries; the substring stage's 100 rows and ranks differ from a trigram table with "
        "positions in %zu of %zu\n",
        differences, queries, stage_differences, stages);
  }

  // The first search after a change: an upsert, a rename pair and a removal
  // with the upsert back each precede one fuzzy search on the desktop path,
  // against the same search run right after it. The same two searches after
  // an idle pause as long as the change took, with nothing changed, show what
  // the pause alone costs the next search: the repeat finds the processor's
  // caches warm, and on a shared machine a pause cools them.
  {
    // A fuzzy word (distance 1): its variants come from the kept vocabulary.
    std::string query = "note";
    for (std::size_t i = 200; i < vocab.size(); ++i)
      if (vocab[i].size() >= 6 && vocab[i].size() <= 8) {
        query = vocab[i];
        break;
      }
    const std::string note = files[files.size() / 2].string();
    const std::string body = read_all(note);
    const std::uint64_t loads_before = m.vocabulary_loads();
    const char* kinds[] = {"upsert", "rename pair", "remove + upsert"};
    std::vector<double> after_change, steady, after_cpu, steady_cpu;
    std::vector<double> kind_after_cpu[3], kind_steady_cpu[3], paused_cpu, paused_steady_cpu;
    std::vector<double> kind_change[3];  // the change itself, with the searched vocabulary kept
    const auto search_cpu = [&](std::vector<double>* wall) {
      const double cpu_before = thread_cpu_seconds();
      const double t = seconds_of([&] { (void)m.search_workspace_index(ws, query, 20); });
      if (wall) wall->push_back(t);
      return thread_cpu_seconds() - cpu_before;
    };
    for (int i = 0; i < 60; ++i) {
      const std::string moved = note + ".moved.md";
      const auto change_start = Clock::now();
      switch (i % 3) {
        case 0:
          (void)m.upsert_indexed_path(ws, note, body + " edit" + std::to_string(i) + " " + query);
          break;
        case 1:
          (void)m.rename_indexed_path(ws, note, moved);
          (void)m.rename_indexed_path(ws, moved, note);
          break;
        default:
          (void)m.remove_indexed_path(ws, note);
          (void)m.upsert_indexed_path(ws, note, body);
          break;
      }
      const auto change_took = Clock::now() - change_start;
      kind_change[i % 3].push_back(std::chrono::duration<double>(change_took).count());
      after_cpu.push_back(search_cpu(&after_change));
      steady_cpu.push_back(search_cpu(&steady));
      kind_after_cpu[i % 3].push_back(after_cpu.back());
      kind_steady_cpu[i % 3].push_back(steady_cpu.back());
      // Spinning on the clock: no system call, no memory of its own.
      for (const auto pause_start = Clock::now(); Clock::now() - pause_start < change_took;) {
      }
      paused_cpu.push_back(search_cpu(nullptr));
      paused_steady_cpu.push_back(search_cpu(nullptr));
    }
    std::printf(
        "first search after a change: %.2f / %.2f ms = %.2fx an unchanged search (%.2f / %.2f ms); "
        "CPU p50 %.2f ms = %.2fx (%.2f ms); vocabulary reads during it: %llu\n",
        percentile(after_change, 0.5) * 1e3, percentile(after_change, 0.95) * 1e3,
        percentile(after_change, 0.5) / percentile(steady, 0.5), percentile(steady, 0.5) * 1e3,
        percentile(steady, 0.95) * 1e3, percentile(after_cpu, 0.5) * 1e3,
        percentile(after_cpu, 0.5) / percentile(steady_cpu, 0.5), percentile(steady_cpu, 0.5) * 1e3,
        static_cast<unsigned long long>(m.vocabulary_loads() - loads_before));
    std::printf("  by change, CPU p50 first / unchanged:");
    for (int k = 0; k < 3; ++k)
      std::printf("%s %s %.2f / %.2f ms (%.2fx)", k ? ";" : "", kinds[k],
                  percentile(kind_after_cpu[k], 0.5) * 1e3,
                  percentile(kind_steady_cpu[k], 0.5) * 1e3,
                  percentile(kind_after_cpu[k], 0.5) / percentile(kind_steady_cpu[k], 0.5));
    std::printf("\n  the change itself beside a kept vocabulary, p50 / p95:");
    for (int k = 0; k < 3; ++k)
      std::printf("%s %s %.1f / %.1f ms", k ? ";" : "", kinds[k],
                  percentile(kind_change[k], 0.5) * 1e3, percentile(kind_change[k], 0.95) * 1e3);
    std::printf(
        "\n  after an idle pause as long as the change, nothing changed: CPU p50 %.2f / %.2f ms "
        "(%.2fx); first search after a change / after the pause: %.2fx\n",
        percentile(paused_cpu, 0.5) * 1e3, percentile(paused_steady_cpu, 0.5) * 1e3,
        percentile(paused_cpu, 0.5) / percentile(paused_steady_cpu, 0.5),
        percentile(after_cpu, 0.5) / percentile(paused_cpu, 0.5));
    (void)m.upsert_indexed_path(ws, note, body);
  }
  m.close_workspace_index();
  if (!kept_cache) drop_index(cache);
  return 0;
}
