// Bridge request benchmark: a GET of a registered document and a GET of an
// unknown token, over a real loopback keep-alive connection to the real
// server, with 10 and with 10,000 documents in the registry. Each figure is
// printed against GET /health in the same run; the unknown-token cost should
// not grow with the registry.
//
//   lirn-bench-bridge [requests per figure]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bridge/bridge_test_client.h"
#include "bridge/http/asset_source.h"
#include "bridge/http/server.h"
#include "bridge/http/standalone_runtime.h"
#include "bridge/http/state.h"
#include "bridge/records/document_registry.h"
#include "bridge/records/registry_store.h"
#include "common/crypto/document_token.h"

namespace {

namespace fs = std::filesystem;
using namespace lirn::bridge;
using namespace lirn::bridge::http;

class NoAssets final : public AssetSource {
 public:
  std::optional<StaticAsset> get_asset(std::string_view) const override { return std::nullopt; }
};

int listen_ephemeral(std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0)
    return -1;
  socklen_t length = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  port = ntohs(a.sin_port);
  return fd;
}

// Mean microseconds per request of `target` on one keep-alive connection.
double mean_us(std::uint16_t port, const std::string& target, int requests, int expect) {
  lirn::bridge::test::WireConnection c(port);
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < requests; ++i) {
    c.send(request);
    auto reply = c.read_response();
    if (!reply || reply->status != expect) {
      std::fprintf(stderr, "unexpected reply for %s\n", target.c_str());
      std::exit(1);
    }
  }
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
             .count() /
         requests;
}

struct Figures {
  double health, registered, unknown;
};

Figures measure(const fs::path& dir, std::size_t documents, int requests) {
  fs::create_directories(dir);
  const fs::path store = registry_store_path(dir / "data");
  const fs::path note = dir / "note.md";
  std::ofstream(note) << "# A note\n\nSome text.\n";
  {
    // The filler entries are written straight into the store: registering
    // them one by one would rewrite the store 10,000 times.
    auto created = open_document_registry(store);
    RegistryStoreFile file;
    file.tokenSecret = created.token_secret();
    for (std::size_t i = 1; i < documents; ++i) {
      StoredEntry entry;
      entry.path = (dir / ("filler-" + std::to_string(i) + ".md")).string();
      entry.token = lirn::crypto::derive_document_token(file.tokenSecret, entry.path);
      entry.assetRoot = dir.string();
      entry.displayName = "filler.md";
      entry.displayPath = entry.path;
      file.entries.push_back(std::move(entry));
    }
    if (!write_registry_store_file(file, store)) std::exit(1);
  }
  auto registry = open_document_registry(store);
  auto registered = register_document(registry, note.string(), std::nullopt);
  if (!registered) std::exit(1);

  StandaloneRuntime runtime;
  ShutdownSender sender;
  std::uint16_t port = 0;
  int fd = listen_ephemeral(port);
  auto state = new_bridge_http_state(registry, std::string(64, '1'), std::string(64, '2'), port,
                                     std::make_shared<NoAssets>(),
                                     BridgeRuntimeMetadata{OwnerKind::app, "Lirn app", "bench"});
  bridge_server_task(runtime.executors(), state, fd, sender.subscribe());

  Figures figures{};
  figures.health = mean_us(port, "/health", requests, 200);
  figures.registered = mean_us(port, "/api/docs/" + registered->token, requests, 200);
  figures.unknown = mean_us(port, "/api/docs/AAAAAAAAAAAAAAAA", requests, 404);
  sender.set(true);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::atoi(argv[1]) : 2000;
  const fs::path root =
      fs::temp_directory_path() / ("lirn-bench-bridge-" + std::to_string(::getpid()));
  Figures small = measure(root / "10", 10, requests);
  Figures large = measure(root / "10000", 10'000, requests);
  fs::remove_all(root);

  std::printf("requests per figure: %d (one keep-alive connection)\n", requests);
  for (auto [name, f] : {std::pair{"10 documents", small}, std::pair{"10,000 documents", large}}) {
    std::printf(
        "%-17s health %7.1f us | registered GET %7.1f us (%.2fx health) | unknown-token GET %7.1f "
        "us (%.2fx health)\n",
        name, f.health, f.registered, f.registered / f.health, f.unknown, f.unknown / f.health);
  }
  std::printf("unknown-token GET at 10,000 vs 10 documents: %.2fx\n",
              large.unknown / small.unknown);
  std::printf("registered GET at 10,000 vs 10 documents: %.2fx\n",
              large.registered / small.registered);
  return 0;
}
