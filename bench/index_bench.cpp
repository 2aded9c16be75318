// Workspace index benchmark. Every figure is printed with a baseline measured
// in the same run on the same files:
//   - full build vs reading every file once, and vs bare SQLite inserting the
//     same bodies into the same FTS5 tables in one transaction;
//   - reconcile with nothing changed vs a walk that stats every file;
//   - search latency (p50/p95) per query class vs rg -i -l for the same word;
//   - peak resident memory of the build (measured in a child process).
//
//   lirn-bench-index <workspace made by lirn-bench-genws> [repetitions]
//
// LIRN_BENCH_INDEX_CACHE=<dir> keeps the built index in <dir> between runs;
// with LIRN_BENCH_QUERIES_ONLY=1 the build figures are skipped and an index
// left there is reused (the query figures of a 50k workspace in seconds), or
// built once without its baselines when none is there. LIRN_BENCH_KEPT_ONLY=1
// times the desktop path alone (the scan path takes seconds per search).
// LIRN_BENCH_BUILD_ONLY=1 stops after the build figures;
// LIRN_BENCH_BUILD_RUNS=N runs the build and its baseline alternately N
// times (3 by default) and prints medians, CPU time beside wall time.

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

#include "workspace_index/index_db.h"
#include "workspace_index/manager.h"
#include "workspace_index/search.h"
#include "workspace_index/serialize.h"
#include "workspace_index/store.h"
#include "workspace_index/vocabulary.h"

namespace fs = std::filesystem;
using namespace lirn::workspace_index;
using Clock = std::chrono::steady_clock;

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

std::string load_average() {
  double load[3] = {};
  if (::getloadavg(load, 3) != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <workspace> [repetitions]\n", argv[0]);
    return 2;
  }
  const fs::path root = fs::canonical(argv[1]);
  const int reps = argc > 2 ? std::atoi(argv[2]) : 20;
  const char* kept_cache = std::getenv("LIRN_BENCH_INDEX_CACHE");
  const bool queries_only = std::getenv("LIRN_BENCH_QUERIES_ONLY") != nullptr;
  const bool kept_only = std::getenv("LIRN_BENCH_KEPT_ONLY") != nullptr;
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
    // The index the last build left, closed, against the notes it holds.
    std::uintmax_t index_bytes = 0, log_bytes = 0;
    for (const auto& entry : fs::directory_iterator(cache / "workspace-index")) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".db")) index_bytes += entry.file_size();
      if (name.ends_with(".db-wal")) log_bytes += entry.file_size();
    }
    std::printf("index size: %.1f MiB (%.2fx the notes' %.1f MiB), write-ahead log left %.1f MiB\n",
                index_bytes / 1048576.0,
                static_cast<double>(index_bytes) / static_cast<double>(bytes), bytes / 1048576.0,
                log_bytes / 1048576.0);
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

  // Queries from the generator's vocabulary (rank order).
  std::vector<std::string> vocab;
  {
    std::ifstream in(root / ".bench-vocab");
    for (std::string w; std::getline(in, w);) vocab.push_back(w);
  }
  auto word_at = [&](std::size_t rank, std::size_t min_len, std::size_t max_len = 64) {
    for (std::size_t i = rank; i < vocab.size(); ++i)
      if (vocab[i].size() >= min_len && vocab[i].size() <= max_len) return vocab[i];
    return vocab.empty() ? std::string("note") : vocab.front();
  };
  const std::string mid = word_at(200, 6, 8);
  const std::string long_word = word_at(400, 10, 14);
  std::string typo = mid;
  typo[typo.size() / 2] = typo[typo.size() / 2] == 'e' ? 'a' : 'e';
  std::string twelve;
  for (int i = 0; i < 12; ++i) twelve += word_at(50 + i * 37, 4) + " ";
  struct Query {
    const char* label;
    std::string text;
  } queries[] = {
      {"common word", word_at(0, 4)},
      {"word (k=1)", mid},
      {"word (k=2)", long_word},
      {"2-char prefix", mid.substr(0, 2)},
      {"trigram substring", long_word.substr(2, 5)},
      {"misspelled", typo},
      {"multi-term (3)", word_at(30, 4) + " " + mid + " " + long_word},
      {"12 terms", twelve},
      {"duplicate (x x)", mid + " " + mid},
  };
  {
    auto snapshot = m.read_snapshot(ws).value();
    auto reader = open_reader(snapshot.index_file).value();
    std::size_t rows = 0, held = 0;
    double load = seconds_of([&] {
      auto v = load_vocabulary(reader).value();
      rows = v.rows.size();
      held = vocabulary_bytes(v);
    });
    std::printf(
        "vocabulary load (once per open or changing reconcile): %.1f ms, %zu terms, %.1f MiB "
        "kept\n",
        load * 1e3, rows, held / 1048576.0);
  }
  std::printf(
      "search, p50 / p95 over %d runs, limit 20; 'scan' runs every stage and reads the vocabulary "
      "table\nper search (the path before), 'kept' reuses the manager's vocabulary and stops at a "
      "filled limit\n(the desktop path); baseline rg -i -l for the first word; load %s:\n",
      reps, load_average().c_str());
  std::size_t differences = 0;
  for (const auto& q : queries) {
    {
      // The kept path must give what a search reading everything afresh gives.
      auto snapshot = m.read_snapshot(ws).value();
      auto reader = open_reader(snapshot.index_file).value();
      SearchOptions every;
      every.every_stage = true;
      auto fresh = search_index(reader, ws, q.text, 20, every);
      auto kept = m.search_workspace_index(ws, q.text, 20);
      if (!fresh || !kept || serialize_search_hits(*fresh) != serialize_search_hits(*kept))
        ++differences;
    }
    std::vector<double> scan, kept, kept_cpu;
    SearchStats stats;
    std::size_t hits = 0, kept_hits = 0;
    for (int i = 0; i < reps; ++i) {
      if (!kept_only)
        scan.push_back(seconds_of([&] {
          auto snapshot = m.read_snapshot(ws).value();
          auto reader = open_reader(snapshot.index_file).value();
          SearchStats one;
          SearchOptions options;
          options.stats = &one;
          options.every_stage = true;
          auto r = search_index(reader, ws, q.text, 20, options);
          hits = r ? r->size() : 0;
          stats = one;
        }));
      const double cpu_before = thread_cpu_seconds();
      kept.push_back(seconds_of([&] {
        auto r = m.search_workspace_index(ws, q.text, 20);
        kept_hits = r ? r->size() : 0;
      }));
      kept_cpu.push_back(thread_cpu_seconds() - cpu_before);
    }
    std::vector<double> rg;
    const std::string first_word = q.text.substr(0, q.text.find(' '));
    for (int i = 0; i < std::max(3, reps / 4); ++i) rg.push_back(run_rg(first_word, root));
    const double rg50 = percentile(rg, 0.5);
    std::printf(
        "  %-17s scan %7.2f / %7.2f ms  kept %6.2f / %6.2f ms  hits %2zu/%2zu | rg %6.1f ms: scan "
        "%.3fx, kept "
        "%.3fx\n      (kept CPU p50 / p95 %.2f / %.2f ms; scan run: ranked %.1f, vocabulary %.1f, "
        "assembly %.1f ms; %llu vocabulary rows, %llu distance checks)\n",
        q.label, percentile(scan, 0.5) * 1e3, percentile(scan, 0.95) * 1e3,
        percentile(kept, 0.5) * 1e3, percentile(kept, 0.95) * 1e3, hits, kept_hits, rg50 * 1e3,
        percentile(scan, 0.5) / rg50, percentile(kept, 0.5) / rg50, percentile(kept_cpu, 0.5) * 1e3,
        percentile(kept_cpu, 0.95) * 1e3, stats.ranked_seconds * 1e3,
        stats.vocabulary_seconds * 1e3, stats.assembly_seconds * 1e3,
        static_cast<unsigned long long>(stats.vocabulary_rows),
        static_cast<unsigned long long>(stats.levenshtein_calls));
  }
  std::printf(
      "top-20 differences between the desktop path and every stage run afresh: %zu of %zu "
      "queries\n",
      differences, std::size(queries));

  // The first search after a change: an upsert, a rename pair and a removal
  // with the upsert back each precede one fuzzy search on the desktop path,
  // against the same search run right after it. The same two searches after
  // an idle pause as long as the change took, with nothing changed, show what
  // the pause alone costs the next search: the repeat finds the processor's
  // caches warm, and on a shared machine a pause cools them.
  {
    const std::string query = queries[1].text;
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
    for (int i = 0; i < reps; ++i) {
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
