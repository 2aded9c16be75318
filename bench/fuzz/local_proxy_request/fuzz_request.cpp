// AFL++ target for the local proxy's request reader: the input is the bytes
// a client sends; its first byte picks how they are split into reads, so
// that chunk boundaries inside the terminator and the body get exercised.
// Built and run by scripts/fuzz.

#include <algorithm>
#include <cstdlib>
#include <string>

#include "bin/lirn-local-proxy/lib/request.h"
#include "fuzz_target.h"

namespace {

class InputStream final : public lirn::local_proxy::Stream {
 public:
  InputStream(std::string bytes, std::size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}

  std::expected<std::size_t, std::string> read_some(std::span<char> buffer) override {
    const std::size_t n = std::min({buffer.size(), chunk_, bytes_.size() - pos_});
    std::copy_n(bytes_.data() + pos_, n, buffer.data());
    pos_ += n;
    return n;
  }
  std::expected<void, std::string> write_all(std::string_view) override { return {}; }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

}  // namespace

void lirn::fuzz::run_one(std::string_view input) {
  if (input.empty()) return;
  const std::size_t chunk = 1 + static_cast<unsigned char>(input[0]) % 64;
  InputStream stream(std::string(input.substr(1)), chunk);
  auto request = lirn::local_proxy::read_proxy_request(stream);
  if (!request) return;
  // The invariants the rest of the proxy relies on.
  if (request->method.empty() || request->target.empty() || request->version.empty()) std::abort();
  if (request->body.size() > lirn::local_proxy::kMaxBodyBytes) std::abort();
  for (const auto& [name, value] : request->headers) {
    if (name.empty() || name.find_first_of("\r\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
      std::abort();
    }
  }
  if (const auto host = request->last_header("host")) {
    (void)lirn::local_proxy::host_is_local_proxy(*host, 8443);
  }
}
