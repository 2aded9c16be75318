// Bridge request benchmark: a GET of a registered document and a GET of an
// unknown token, over a real loopback keep-alive connection to the real
// server, with 10 and with 10,000 documents in the registry. Each figure is
// the mean, median and 99th percentile of single requests, printed against
// GET /health in the same run; the unknown-token cost should not grow with
// the registry.
//
// Then a 10 KB and a 1 MB note, written a few seconds before: the whole GET,
// and its steps (reading the file with its checks, which reuses the hash of
// an unchanged file; hashing, UTF-8 checking, writing the JSON body) on their
// own; with --nginx PATH, the same bytes served by nginx on the same
// kind of connection as the baseline.
//
//   lirn-bench-bridge [requests per figure] [--nginx /usr/sbin/nginx]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_test_client.h"
#include "bridge/http/asset_source.h"
#include "bridge/http/responses.h"
#include "bridge/http/server.h"
#include "bridge/http/standalone_runtime.h"
#include "bridge/http/state.h"
#include "bridge/records/document_operations.h"
#include "bridge/records/document_registry.h"
#include "bridge/records/registry_store.h"
#include "common/crypto/document_token.h"
#include "common/crypto/sha256.h"
#include "common/file_hash_cache.h"
#include "common/utf8.h"

namespace {

namespace fs = std::filesystem;
using namespace lirn::bridge;
using namespace lirn::bridge::http;

// An asset source that finds nothing. The server state needs one, but the timed requests go only
// to /health and /api/docs, so no page files have to exist.
class NoAssets final : public AssetSource {
 public:
  std::optional<StaticAsset> get_asset(std::string_view) const override { return std::nullopt; }
};

// Leaves the port in the address at zero, so the kernel picks a free one, and hands that number
// back through `port`. The socket is non-blocking and already listening when it is returned.
int listen_ephemeral(std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0)
    return -1;
  // The chosen port is known only after bind, so it is read back from the socket here.
  socklen_t length = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  port = ntohs(a.sin_port);
  return fd;
}

// Microseconds per request: the mean hides the tail a loaded machine gives,
// so the median and the 99th percentile are kept beside it.
struct Latency {
  double mean = 0, p50 = 0, p99 = 0;
};

// Takes the samples by value because it sorts them. No samples give three zeros instead of a
// division by zero.
Latency latency_of(std::vector<double> samples) {
  Latency out;
  if (samples.empty()) return out;
  for (double s : samples) out.mean += s;
  out.mean /= static_cast<double>(samples.size());
  std::sort(samples.begin(), samples.end());
  // Nearest-rank percentile, rounded to the closest index. With 2000 samples p50 is index 1000 and
  // p99 is index 1979 (1979.01 + 0.5, cut). With 20 samples p99 is index 19, the slowest one. The
  // min keeps the index inside the vector.
  const auto at = [&](double q) {
    return samples[std::min(
        samples.size() - 1,
        static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1) + 0.5))];
  };
  out.p50 = at(0.5);
  out.p99 = at(0.99);
  return out;
}

double since_us(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
      .count();
}

// Each request of `target` on one keep-alive connection.
Latency request_us(std::uint16_t port, const std::string& target, int requests, int expect) {
  // Connected before the first clock reading, so no sample holds the cost of setting up the
  // connection.
  lirn::bridge::test::WireConnection c(port);
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(requests));
  for (int i = 0; i < requests; ++i) {
    auto start = std::chrono::steady_clock::now();
    c.send(request);
    auto reply = c.read_response();
    // A missing reply or another status ends the whole run: the time of an error reply would
    // otherwise be averaged in as if it were the request meant.
    if (!reply || reply->status != expect) {
      std::fprintf(stderr, "unexpected reply for %s\n", target.c_str());
      std::exit(1);
    }
    // The clock stops after the client has read and parsed the reply, so that work is part of this
    // figure, unlike in raw_get_us.
    samples.push_back(since_us(start));
  }
  return latency_of(std::move(samples));
}

// Results for one registry size. Health is the divisor for the other two when main prints its
// ratios.
struct Figures {
  Latency health, registered, unknown;
};

// Fills a store with `documents` - 1 filler entries, registers one real note as the last, then
// times the three kinds of request one after another against a server in this process.
Figures measure(const fs::path& dir, std::size_t documents, int requests) {
  fs::create_directories(dir);
  const fs::path store = registry_store_path(dir / "data");
  const fs::path note = dir / "note.md";
  std::ofstream(note) << "# A note\n\nSome text.\n";
  {
    // The filler entries are written straight into the store: registering
    // them one by one would rewrite the store 10,000 times.
    auto created = open_document_registry(store);
    // The store file is rebuilt with the secret of the registry just created. The filler tokens
    // are derived from that same secret and each path, so they are formed like tokens of real
    // entries.
    RegistryStoreFile file;
    file.tokenSecret = created.token_secret();
    for (std::size_t i = 1; i < documents; ++i) {
      StoredEntry entry;
      // Only the entry exists; no filler file is written to disk. The loop starts at 1 to leave
      // room for the note: 10 documents means 9 fillers.
      entry.path = (dir / ("filler-" + std::to_string(i) + ".md")).string();
      entry.token = lirn::crypto::derive_document_token(file.tokenSecret, entry.path);
      entry.assetRoot = dir.string();
      entry.displayName = "filler.md";
      entry.displayPath = entry.path;
      file.entries.push_back(std::move(entry));
    }
    if (!write_registry_store_file(file, store)) std::exit(1);
  }
  // Opened again so that the registry is loaded from the store with its fillers. The block above
  // has ended, so the first registry object is gone by now.
  auto registry = open_document_registry(store);
  auto registered = register_document(registry, note.string(), std::nullopt);
  if (!registered) std::exit(1);

  StandaloneRuntime runtime(1);  // as the helper runs it
  ShutdownSender sender;
  std::uint16_t port = 0;
  // The port has to be known before the state is built, since the state takes it. As the socket
  // already listens, a client that connects before the server task accepts just waits in the
  // backlog.
  int fd = listen_ephemeral(port);
  auto state = new_bridge_http_state(registry, std::string(64, '1'), std::string(64, '2'), port,
                                     std::make_shared<NoAssets>(),
                                     BridgeRuntimeMetadata{OwnerKind::app, "Lirn app", "bench"});
  bridge_server_task(runtime.executors(), state, fd, sender.subscribe());

  Figures figures{};
  figures.health = request_us(port, "/health", requests, 200);
  figures.registered = request_us(port, "/api/docs/" + registered->token, requests, 200);
  // Has the form of a token but belongs to no entry, so the lookup must fail and 404 is the
  // expected reply.
  figures.unknown = request_us(port, "/api/docs/AAAAAAAAAAAAAAAA", requests, 404);
  // Tells the server task to stop while the runtime and the state are still alive; they are
  // destroyed when the function returns.
  sender.set(true);
  return figures;
}

// Microseconds to the first byte and to the last of `target` on one
// keep-alive connection, read straight into one buffer so the client's own
// copying stays out of the figure.
std::pair<Latency, Latency> raw_get_us(std::uint16_t port, const std::string& target, int runs) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::exit(1);
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // Holds one whole reply, headers included, so 4 MiB is the upper limit. A full buffer would make
  // recv ask for zero bytes, get 0 and end the run.
  std::vector<char> buffer(4 << 20);
  std::vector<double> firsts, alls;
  for (int r = 0; r < runs; ++r) {
    auto start = std::chrono::steady_clock::now();
    if (::send(fd, request.data(), request.size(), 0) < 0) std::exit(1);
    // `have` counts the bytes received for this reply. `want` is its full length and stays 0 until
    // the headers are complete.
    std::size_t have = 0;
    std::size_t want = 0;
    for (;;) {
      ssize_t n = ::recv(fd, buffer.data() + have, buffer.size() - have, 0);
      if (n <= 0) std::exit(1);
      // Taken after the first recv of each reply only, so `firsts` and `alls` both end up with one
      // sample per run.
      if (have == 0) firsts.push_back(since_us(start));
      have += static_cast<std::size_t>(n);
      if (want == 0) {
        std::string_view head(buffer.data(), have);
        auto end = head.find("\r\n\r\n");
        // The blank line has not arrived yet: read more, then search again from the start of the
        // buffer.
        if (end == std::string_view::npos) continue;
        // Header names are case-insensitive and two different servers are read here, so the search
        // runs on a lower-case copy.
        std::string lower(head.substr(0, end));
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto at = lower.find("content-length:");
        if (at == std::string::npos) std::exit(1);
        // Headers, the 4 bytes of the blank line, then the body; 15 is the length of
        // "content-length:", and strtoul skips the space after it. Headers ending at 120 with a
        // length of 10240 give 10364.
        want = end + 4 + std::strtoul(lower.c_str() + at + 15, nullptr, 10);
      }
      // The connection stays open, so the end of a reply shows only by its length. The next
      // request goes out after this, which is why each reply can start at the front of the buffer.
      if (have >= want) break;
    }
    alls.push_back(since_us(start));
  }
  ::close(fd);
  return {latency_of(std::move(firsts)), latency_of(std::move(alls))};
}

// Mean microseconds of `step` over `runs` calls.
template <typename Step>
double time_us(int runs, Step step) {
  // Two clock readings surround the whole loop, which keeps the clock's own cost out of short
  // steps but gives a mean only. `runs` divides the total and must not be zero.
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) step();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
             .count() /
         runs;
}

// Prose with the characters JSON must escape now and then.
std::string note_text(std::size_t bytes) {
  std::string out;
  // The line is 80 bytes long, so 10 KB is exactly 128 lines, while 1 MB takes 13,108 lines and
  // loses the last 64 bytes in the resize.
  const std::string line =
      "Some \"quoted\" words, a tab\there and a path C:\\notes; plain text fills the rest.\n";
  while (out.size() < bytes) out += line;
  // Cuts to the exact size. The text is plain ASCII, so the cut cannot split a character and the
  // note stays valid UTF-8.
  out.resize(bytes);
  return out;
}

// Starts nginx serving `root` on an ephemeral port; returns its pid and port.
std::optional<std::pair<pid_t, std::uint16_t>> start_nginx(const std::string& nginx,
                                                           const fs::path& root) {
  std::uint16_t port = 0;
  // The socket is opened just to learn a free port number and is closed again, because nginx binds
  // the port itself.
  int probe = listen_ephemeral(port);
  ::close(probe);
  const fs::path conf = root / "nginx.conf";
  // "daemon off" keeps nginx in the spawned process, so the returned pid is the one to signal. The
  // high keepalive_requests stops nginx from closing the connection in the middle of a run, and
  // its pid, log and temporary paths all lie under `root`.
  std::ofstream(conf) << "daemon off; worker_processes 1; pid " << (root / "nginx.pid").string()
                      << "; error_log " << (root / "error.log").string()
                      << ";\nevents {}\nhttp { access_log off; keepalive_requests 1000000;"
                      << " client_body_temp_path " << root.string() << "; proxy_temp_path "
                      << root.string() << "; fastcgi_temp_path " << root.string()
                      << "; uwsgi_temp_path " << root.string() << "; scgi_temp_path "
                      << root.string() << ";\n server { listen 127.0.0.1:" << port << "; root "
                      << root.string() << "; } }\n";
  // The argument array wants writable char pointers, so these strings are named locals that live
  // until the spawn is done.
  std::string conf_text = conf.string();
  std::string prefix = root.string() + "/";
  char* args[] = {const_cast<char*>(nginx.c_str()), const_cast<char*>("-p"), prefix.data(),
                  const_cast<char*>("-c"),          conf_text.data(),        nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, nginx.c_str(), nullptr, nullptr, args, environ) != 0) return std::nullopt;
  // A successful spawn does not mean that nginx is listening, so it is polled with a fresh socket
  // each time, up to 200 times with 10 ms between, about two seconds.
  for (int i = 0; i < 200; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    // The caller now owns the process and has to signal it and wait for it.
    if (up) return std::pair{pid, port};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  return std::nullopt;
}

// Uses one server and a registry without fillers for both note sizes, so that here the size of the
// note is what varies.
void measure_sizes(const fs::path& dir, int requests, const std::string& nginx) {
  fs::create_directories(dir);
  auto registry = open_document_registry(registry_store_path(dir / "data"));
  StandaloneRuntime runtime(1);  // as the helper runs it
  ShutdownSender sender;
  std::uint16_t port = 0;
  int fd = listen_ephemeral(port);
  auto state = new_bridge_http_state(registry, std::string(64, '1'), std::string(64, '2'), port,
                                     std::make_shared<NoAssets>(),
                                     BridgeRuntimeMetadata{OwnerKind::app, "Lirn app", "bench"});
  bridge_server_task(runtime.executors(), state, fd, sender.subscribe());
  std::optional<std::pair<pid_t, std::uint16_t>> web;
  if (!nginx.empty()) {
    web = start_nginx(nginx, dir);
    if (!web) std::printf("nginx did not start: no baseline\n");
  }

  const std::array<std::size_t, 2> sizes{std::size_t{10} * 1024, std::size_t{1024} * 1024};
  for (std::size_t bytes : sizes) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the wait below begins.
    std::ofstream(dir / ("note-" + std::to_string(bytes) + ".md"), std::ios::binary)
        << note_text(bytes);
  }
  // Notes an agent reads were mostly written a while ago: only then may the
  // bridge reuse their hash.
  std::this_thread::sleep_for(std::chrono::nanoseconds(lirn::FileHashCache::kSettledNs) +
                              std::chrono::milliseconds(100));
  for (std::size_t bytes : sizes) {
    const std::string name = "note-" + std::to_string(bytes) + ".md";
    const std::string text = note_text(bytes);
    auto registered = register_document(registry, (dir / name).string(), std::nullopt);
    if (!registered) std::exit(1);
    // The large note gets a twentieth of the runs but at least 20: 2000 requests become 100, and
    // 200 become 20 instead of 10.
    const int runs = bytes > 100'000 ? std::max(20, requests / 20) : requests;
    // Kept for the JSON body step, which then times the writing alone and not another read.
    auto document = read_document(registry, registered->token);
    if (!document) std::exit(1);
    (void)request_us(port, "/api/docs/" + registered->token, 5, 200);
    // raw_get_us does not look at the status; the five untimed requests just before have checked
    // that this target answers 200.
    const auto [first, get] = raw_get_us(port, "/api/docs/" + registered->token, runs);
    const double read = time_us(runs, [&] { (void)read_document(registry, registered->token); });
    // Hashes the text in memory on every call, while the read step may reuse a stored hash. The
    // printed steps are therefore separate costs and need not add up to the whole GET.
    const double hash = time_us(runs, [&] { (void)lirn::crypto::sha256_hex(text); });
    const double utf8 = time_us(runs, [&] { (void)lirn::is_valid_utf8(text); });
    const double body = time_us(runs, [&] { (void)bridge_document_body(*document); });
    std::printf(
        "%7zu-byte note, %d GETs: mean / p50 / p99 %8.1f / %8.1f / %8.1f us (first byte p50 "
        "%7.1f)\n    steps, mean: read+checks %7.1f | sha256 %7.1f | utf8 %7.1f | json body "
        "%7.1f us\n",
        bytes, runs, get.mean, get.p50, get.p99, first.p50, read, hash, utf8, body);
    if (web) {
      // The folder nginx serves is the one holding the notes, so the bare file name is the target.
      // It sends the file as it is, while the bridge wraps the text in JSON.
      const Latency baseline = raw_get_us(web->second, "/" + name, runs).second;
      std::printf(
          "    nginx, same bytes: %8.1f / %8.1f / %8.1f us | p50 %.2fx nginx, p99 %.2fx nginx\n",
          baseline.mean, baseline.p50, baseline.p99, get.p50 / baseline.p50,
          get.p99 / baseline.p99);
    }
  }
  if (web) {
    ::kill(web->first, SIGTERM);
    ::waitpid(web->first, nullptr, 0);
  }
  sender.set(true);
}

}  // namespace

int main(int argc, char** argv) {
  int requests = 2000;
  std::string nginx;
  // "--nginx" takes the argument after it as well; another argument is read as the request count,
  // and the last one given wins.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--nginx" && i + 1 < argc)
      nginx = argv[++i];
    else
      requests = std::atoi(argv[i]);
  }
  // The process id in the name keeps two runs at the same time from sharing stores and notes.
  const fs::path root =
      fs::temp_directory_path() / ("lirn-bench-bridge-" + std::to_string(::getpid()));
  Figures small = measure(root / "10", 10, requests);
  Figures large = measure(root / "10000", 10'000, requests);

  // Read after both registry measurements, so it reflects the machine during them. -1 in all three
  // places means the load could not be read.
  double load[3] = {};
  if (::getloadavg(load, 3) != 3) load[0] = load[1] = load[2] = -1;
  std::printf(
      "requests per figure: %d (one keep-alive connection); load average %.2f %.2f %.2f\n"
      "figures in us as mean / p50 / p99; ratios against health at p50 and at p99\n",
      requests, load[0], load[1], load[2]);
  // Each percentile is divided by the health figure of its own registry size, so a slower spell
  // during one of the two runs weighs on both sides of the ratio.
  for (auto [name, f] : {std::pair{"10 documents", small}, std::pair{"10,000 documents", large}}) {
    std::printf("%-17s health        %7.1f / %7.1f / %7.1f\n", name, f.health.mean, f.health.p50,
                f.health.p99);
    for (auto [what, l] :
         {std::pair{"registered GET", f.registered}, std::pair{"unknown-token GET", f.unknown}}) {
      std::printf("  %-22s %7.1f / %7.1f / %7.1f  (%.2fx / %.2fx health)\n", what, l.mean, l.p50,
                  l.p99, l.p50 / f.health.p50, l.p99 / f.health.p99);
    }
  }
  // A ratio near 1 means the cost does not depend on the number of documents; a linear scan would
  // push it up with the thousandfold registry.
  std::printf("unknown-token GET at 10,000 vs 10 documents: p50 %.2fx, p99 %.2fx\n",
              large.unknown.p50 / small.unknown.p50, large.unknown.p99 / small.unknown.p99);
  std::printf("registered GET at 10,000 vs 10 documents: p50 %.2fx, p99 %.2fx\n",
              large.registered.p50 / small.registered.p50,
              large.registered.p99 / small.registered.p99);
  measure_sizes(root / "sizes", requests, nginx);
  // Removes both registries, the notes and the nginx files. By now measure_sizes has waited for
  // nginx to exit, so it no longer writes there.
  fs::remove_all(root);
  return 0;
}
