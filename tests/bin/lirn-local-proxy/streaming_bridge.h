#pragma once

// A stand-in for the bridge that streams a large generated reply on every
// connection, each on a thread of its own, and notes how each reply ended:
// sent whole, cut short on purpose (a bridge that dies mid-reply), or broken
// off because the proxy closed the connection.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lirn::local_proxy::test {

struct StreamedReply {
  std::size_t body_size = 0;
  bool chunked = false;  // else a Content-Length body
  // Close the connection after this many body bytes, as a dying bridge.
  std::optional<std::size_t> die_after;
};

// `n` bytes of the body from offset `from`: a pattern whose period does not
// divide any power of two, so a lost or repeated piece shows.
std::string streamed_body(std::size_t from, std::size_t n);

class StreamingBridge {
 public:
  StreamingBridge(std::uint16_t port, StreamedReply reply);
  ~StreamingBridge();
  StreamingBridge(const StreamingBridge&) = delete;
  StreamingBridge& operator=(const StreamingBridge&) = delete;

  // The head every reply starts with.
  std::string head() const;
  int completed() const { return completed_; }
  int broken_off() const { return broken_off_; }
  int requests() const { return requests_; }

 private:
  void accept_loop();
  void serve(int fd);
  bool send_all(int fd, const std::string& bytes);

  int listener_ = -1;
  StreamedReply reply_;
  std::atomic<bool> stop_{false};
  std::atomic<int> completed_{0};
  std::atomic<int> broken_off_{0};
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace lirn::local_proxy::test
