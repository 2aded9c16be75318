#pragma once

// Serves every accepted client on a thread of its own, so that no client
// waits on another's connection, with at most kMaxConnections served at once.
//
// A client has kRequestHeadTime from its accept to send its request head,
// and then a further second per kBodyBytesPerSecond of the body it declares.
// When that time is up the read side of its socket is shut, which ends a
// read in progress (one inside a TLS handshake too), and its reads fail as
// timed out. At capacity, a new connection takes the place of the one that
// has been reading its request the longest, once that one has had
// kEvictionGrace; the new one waits in the listen queue until then.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "bin/lirn-local-proxy/lib/request.h"
#include "bin/lirn-local-proxy/lib/socket.h"
#include "bin/lirn-local-proxy/lib/stream.h"

namespace lirn::local_proxy {

inline constexpr std::size_t kMaxConnections = 256;
inline constexpr auto kRequestHeadTime = std::chrono::seconds(10);
inline constexpr std::uint64_t kBodyBytesPerSecond = std::uint64_t{1} << 20;
inline constexpr auto kEvictionGrace = std::chrono::milliseconds(500);

class ConnectionTable;

// One accepted client, as the thread that serves it sees it.
class ClientConnection final : public RequestWatch {
 public:
  ClientConnection(std::shared_ptr<ConnectionTable> table, std::uint64_t id, Fd fd);
  ~ClientConnection() override;
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  int fd() const { return fd_.get(); }
  // True once the deadline passed or the slot was given to another client.
  bool cut_off() const { return cut_off_.load(); }

  void head_read(std::uint64_t body_length) override;
  void request_read() override;
  // The connection is then closed with a reset (an answer failed midway).
  void abort() { aborted_ = true; }

 private:
  friend class ConnectionTable;
  std::shared_ptr<ConnectionTable> table_;
  std::uint64_t id_;
  Fd fd_;
  std::atomic<bool> cut_off_{false};
  bool aborted_ = false;
};

// A client's stream whose reads fail with the system's time-out text once
// the connection is cut off, whatever the cut read itself returned; an
// aborted one is closed with a reset.
class ClientStream final : public Stream {
 public:
  ClientStream(Stream& inner, ClientConnection& connection)
      : inner_(inner), connection_(connection) {}
  std::expected<std::size_t, std::string> read_some(std::span<char> buffer) override;
  std::expected<void, std::string> write_all(std::string_view bytes) override;
  void abort() override;

 private:
  Stream& inner_;
  ClientConnection& connection_;
};

// Runs on the client's own thread; the connection is closed after it
// returns.
using ServeClient = std::function<void(ClientConnection&)>;

// Accepts on `listener` forever: accept failures are logged, each accepted
// client gets set_client_timeouts and then `serve`.
[[noreturn]] void serve_connections(const Fd& listener, ServeClient serve);

}  // namespace lirn::local_proxy
