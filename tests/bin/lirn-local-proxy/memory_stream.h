/*
 * Stands in for a connection in tests: reads consume a queue of scripted chunks, while writes and
 * aborts are merely recorded in public members for later checks.
 */
#pragma once

#include <algorithm>
#include <deque>
#include <string>

#include "bin/lirn-local-proxy/lib/stream.h"

namespace lirn::local_proxy::test {

// Hands out scripted chunks (each read returns at most one chunk), then end
// of stream or a read error; collects what is written.
class MemoryStream final : public Stream {
 public:
  explicit MemoryStream(std::deque<std::string> chunks, std::string end_error = {})
      : chunks_(std::move(chunks)), end_error_(std::move(end_error)) {}

  // An empty string still makes one empty chunk, whose read returns 0 and so looks like the end of
  // the stream.
  static MemoryStream of(std::string bytes) {
    return MemoryStream(std::deque<std::string>{std::move(bytes)});
  }

  std::expected<std::size_t, std::string> read_some(std::span<char> buffer) override {
    ++reads;
    if (chunks_.empty()) {
      // An empty end_error_ means a normal end; otherwise every read after the last chunk fails
      // with that text.
      if (!end_error_.empty()) return std::unexpected(end_error_);
      return 0;
    }
    std::string& chunk = chunks_.front();
    // A chunk larger than the buffer is handed out in parts: 10 bytes read through a 4-byte buffer
    // come as 4, 4 and 2.
    const std::size_t n = std::min(buffer.size(), chunk.size());
    std::copy_n(chunk.data(), n, buffer.data());
    chunk.erase(0, n);
    if (chunk.empty()) chunks_.pop_front();
    return n;
  }

  std::expected<void, std::string> write_all(std::string_view bytes) override {
    written += bytes;
    ++writes;
    // Keeps the biggest single write, so a test can tell one large write from many small ones.
    largest_write = std::max(largest_write, bytes.size());
    return {};
  }

  void abort() override { aborted = true; }

  std::string written;
  int writes = 0;
  int reads = 0;
  std::size_t largest_write = 0;
  bool aborted = false;

 private:
  std::deque<std::string> chunks_;
  std::string end_error_;
};

}  // namespace lirn::local_proxy::test
