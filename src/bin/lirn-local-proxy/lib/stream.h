#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace lirn::local_proxy {

// One connected byte stream: a plain socket, a TLS session over one, or
// memory in tests. Errors are the system's (or TLS library's) text.
class Stream {
 public:
  virtual ~Stream() = default;
  // Reads at most buffer.size() bytes; 0 means the peer ended the stream.
  virtual std::expected<std::size_t, std::string> read_some(std::span<char> buffer) = 0;
  // Writes every byte or fails.
  virtual std::expected<void, std::string> write_all(std::string_view bytes) = 0;
  // Gives the stream up so that its peer sees a failure, not an end: an
  // answer cut short must not look complete. By default the owner of the
  // connection just closes it.
  virtual void abort() {}
};

}  // namespace lirn::local_proxy
