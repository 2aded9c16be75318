// AFL++ target for the local proxy's relay of a bridge reply: the input's
// first byte picks the request method and how the reply is split into
// reads, the rest is what the bridge sends. Built and run by scripts/fuzz.

#include <algorithm>
#include <array>
#include <string>

#include "bin/lirn-local-proxy/lib/relay.h"
#include "fuzz_target.h"

namespace {

class BridgeBytes final : public lirn::local_proxy::Stream {
 public:
  BridgeBytes(std::string_view bytes, std::size_t chunk) : bytes_(bytes), chunk_(chunk) {}

  std::expected<std::size_t, std::string> read_some(std::span<char> buffer) override {
    const std::size_t n = std::min({buffer.size(), chunk_, bytes_.size() - pos_});
    std::copy_n(bytes_.data() + pos_, n, buffer.data());
    pos_ += n;
    return n;
  }
  std::expected<void, std::string> write_all(std::string_view) override { return {}; }

 private:
  std::string_view bytes_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

class Client final : public lirn::local_proxy::Stream {
 public:
  std::expected<std::size_t, std::string> read_some(std::span<char>) override { return 0; }
  std::expected<void, std::string> write_all(std::string_view bytes) override {
    written += bytes;
    return {};
  }
  void abort() override { aborted = true; }

  std::string written;
  bool aborted = false;
};

}  // namespace

void lirn::fuzz::run_one(std::string_view input) {
  if (input.empty()) return;
  constexpr std::array<std::string_view, 4> kMethods{"GET", "HEAD", "PUT", "DELETE"};
  const auto pick = static_cast<unsigned char>(input[0]);
  const std::string_view method = kMethods[pick % kMethods.size()];
  const std::size_t chunk = 1 + (pick / kMethods.size()) % 64;
  const std::string_view reply = input.substr(1);
  BridgeBytes bridge(reply, chunk);
  Client client;
  const auto relayed = lirn::local_proxy::relay_bridge_reply(bridge, client, method);
  // What reaches the client is always the bridge's own bytes, from the start.
  require(reply.starts_with(client.written));
  // A reply that failed after the client got some of it is never left
  // looking complete; a complete one is not aborted.
  if (!relayed) require(client.written.empty() || client.aborted);
  if (relayed) require(!client.aborted && !client.written.empty());
}
