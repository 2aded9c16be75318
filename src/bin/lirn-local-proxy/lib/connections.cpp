#include "bin/lirn-local-proxy/lib/connections.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "bin/lirn-local-proxy/lib/handler.h"
#include "common/log.h"

namespace lirn::local_proxy {

using Clock = std::chrono::steady_clock;

// The served connections, shared by the accepting thread and the serving
// ones. Descriptors are shut only under the lock, while their connection is
// listed, so a descriptor number that was closed and reused is never touched.
class ConnectionTable {
 public:
  ConnectionTable() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
      wake_read_ = Fd(ends[0]);
      wake_write_ = Fd(ends[1]);
    }
  }

  std::uint64_t next_id() { return ++last_id_; }

  void add(ClientConnection& connection) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    slots_.emplace(connection.id_, Slot{&connection, now, now + kRequestHeadTime, State::reading});
    ++serving_;
  }

  void head_read(std::uint64_t id, std::uint64_t body_length) {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(id);
    if (it == slots_.end() || it->second.state != State::reading) return;
    const auto body_seconds = (body_length + kBodyBytesPerSecond - 1) / kBodyBytesPerSecond;
    it->second.deadline = it->second.accepted + kRequestHeadTime +
                          std::chrono::seconds(static_cast<std::int64_t>(body_seconds));
  }

  void request_read(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(id);
    if (it != slots_.end() && it->second.state == State::reading) {
      it->second.state = State::answering;
    }
  }

  void remove(std::uint64_t id) {
    {
      std::lock_guard lock(mutex_);
      auto it = slots_.find(id);
      if (it == slots_.end()) return;
      --(it->second.state == State::ending ? ending_ : serving_);
      slots_.erase(it);
    }
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(wake_write_.get(), &byte, 1);
  }

  [[noreturn]] void run(const Fd& listener, const ServeClient& serve) {
    bool listening = true;
    for (;;) {
      const auto timeout = next_timeout();
      pollfd fds[2] = {{wake_read_.get(), POLLIN, 0}, {listener.get(), POLLIN, 0}};
      const int n = ::poll(fds, listening ? 2 : 1, timeout);
      listening = true;
      if (n <= 0) continue;  // a deadline (next_timeout cuts) or EINTR
      if (fds[0].revents != 0) drain_wakes();
      if (!(fds[1].revents & POLLIN)) continue;
      if (!make_room()) {
        // Full of connections too young to give up their slot: wait for
        // one to end or to come of age.
        listening = false;
        continue;
      }
      accept_one(listener, serve);
    }
  }

 private:
  enum class State { reading, answering, ending };
  struct Slot {
    ClientConnection* connection;
    Clock::time_point accepted;
    Clock::time_point deadline;
    State state;
  };

  // Under the lock.
  void cut(Slot& slot) {
    slot.state = State::ending;
    --serving_;
    ++ending_;
    slot.connection->cut_off_.store(true);
    ::shutdown(slot.connection->fd(), SHUT_RD);
  }

  // Cuts the connections past their deadline; the milliseconds until the
  // next deadline, or until the oldest reader may be evicted when full.
  int next_timeout() {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    std::optional<Clock::time_point> next;
    const auto sooner = [&](Clock::time_point t) { next = next ? std::min(*next, t) : t; };
    for (auto& [id, slot] : slots_) {
      if (slot.state != State::reading) continue;
      if (slot.deadline <= now) {
        cut(slot);
        continue;
      }
      sooner(slot.deadline);
      if (serving_ >= kMaxConnections && slot.accepted + kEvictionGrace > now) {
        sooner(slot.accepted + kEvictionGrace);
      }
    }
    if (!next) return -1;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
    return static_cast<int>(std::clamp<std::int64_t>(wait, 1, 60'000));
  }

  // True when a new connection may be served: below the cap, or after the
  // longest-reading connection past its grace gave up its slot. Connections
  // being cut count apart (they end within their write time-out), up to as
  // many again.
  bool make_room() {
    std::lock_guard lock(mutex_);
    if (serving_ < kMaxConnections) return true;
    if (ending_ >= kMaxConnections) return false;
    const auto now = Clock::now();
    Slot* oldest = nullptr;
    for (auto& [id, slot] : slots_) {
      if (slot.state == State::reading && slot.accepted + kEvictionGrace <= now &&
          (!oldest || slot.accepted < oldest->accepted)) {
        oldest = &slot;
      }
    }
    if (!oldest) return false;
    cut(*oldest);
    return true;
  }

  void accept_one(const Fd& listener, const ServeClient& serve) {
    auto client = accept_connection(listener);
    if (!client) {
      log_line_prefixed("Lirn local proxy accept failed: ", client.error());
      return;
    }
    if (!*client) return;  // gone before it was accepted
    if (auto set = set_client_timeouts(client->get()); !set) {
      log_line_prefixed("Lirn local proxy request failed: ", set.error());
      return;
    }
    auto connection =
        std::make_unique<ClientConnection>(self_.lock(), next_id(), std::move(*client));
    try {
      std::thread([connection = std::move(connection), serve]() mutable {
        serve(*connection);
        connection.reset();  // closes it, off the table
      }).detach();
    } catch (const std::exception& e) {
      log_line_prefixed("Lirn local proxy request failed: ", e.what());
    }
  }

  void drain_wakes() {
    char sink[256];
    while (::read(wake_read_.get(), sink, sizeof sink) > 0) {
    }
  }

  friend void serve_connections(const Fd& listener, ServeClient serve);

  std::weak_ptr<ConnectionTable> self_;
  std::mutex mutex_;
  std::map<std::uint64_t, Slot> slots_;
  std::size_t serving_ = 0;
  std::size_t ending_ = 0;
  std::atomic<std::uint64_t> last_id_{0};
  Fd wake_read_;
  Fd wake_write_;
};

ClientConnection::ClientConnection(std::shared_ptr<ConnectionTable> table, std::uint64_t id, Fd fd)
    : table_(std::move(table)), id_(id), fd_(std::move(fd)) {
  table_->add(*this);
}

ClientConnection::~ClientConnection() {
  table_->remove(id_);
  if (aborted_)
    close_with_reset(std::move(fd_));
  else
    close_after_answer(std::move(fd_));
}

void ClientConnection::head_read(std::uint64_t body_length) { table_->head_read(id_, body_length); }

void ClientConnection::request_read() { table_->request_read(id_); }

std::expected<std::size_t, std::string> ClientStream::read_some(std::span<char> buffer) {
  if (connection_.cut_off()) return std::unexpected(system_error_text(ETIMEDOUT));
  auto n = inner_.read_some(buffer);
  if (connection_.cut_off()) return std::unexpected(system_error_text(ETIMEDOUT));
  return n;
}

std::expected<void, std::string> ClientStream::write_all(std::string_view bytes) {
  return inner_.write_all(bytes);
}

void ClientStream::abort() {
  inner_.abort();
  connection_.abort();
}

void serve_connections(const Fd& listener, ServeClient serve) {
  // Polled before every accept, so an accept never waits for a client that
  // left the queue meanwhile.
  const int flags = ::fcntl(listener.get(), F_GETFL);
  if (flags >= 0) ::fcntl(listener.get(), F_SETFL, flags | O_NONBLOCK);
  auto table = std::make_shared<ConnectionTable>();
  table->self_ = table;
  table->run(listener, serve);
}

}  // namespace lirn::local_proxy
