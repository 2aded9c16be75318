/*
 * Copies one bridge reply to the client as it arrives, parsing just enough to know where it ends.
 * Each head is collected whole and checked before its bytes are sent; interim heads are passed on
 * and the next head is awaited. The final head then selects how the body is delimited. Once any
 * bytes have been offered to the client, a failure aborts its stream, so a cut reply cannot pass
 * for a complete one.
 */
#include "bin/lirn-local-proxy/lib/relay.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "bin/lirn-local-proxy/lib/reply.h"

namespace lirn::local_proxy {
namespace {

constexpr std::string_view kTerminator = "\r\n\r\n";

std::unexpected<std::string> read_failure(std::string_view why) {
  return std::unexpected("Could not read Lirn Bridge response: " + std::string(why));
}

class Relay {
 public:
  Relay(Stream& bridge, Stream& client) : bridge_(bridge), client_(client) {}

  std::expected<void, std::string> run(std::string_view request_method) {
    auto relayed = relay(request_method);
    // Before the first write the client has seen nothing, so its stream is left as it is.
    if (!relayed && started_) client_.abort();
    return relayed;
  }

 private:
  // The next bytes of the reply into piece_; 0 at its end.
  std::expected<std::size_t, std::string> read() {
    // Each read overwrites piece_, so views into it must be written out before the next one.
    auto n = bridge_.read_some(piece_);
    if (!n) return read_failure(n.error());
    return n;
  }

  std::expected<void, std::string> write(std::string_view bytes) {
    if (bytes.empty()) return {};
    // Set before the write, since a failing write may already have sent part of the bytes.
    started_ = true;
    if (auto written = client_.write_all(bytes); !written) {
      return std::unexpected("Could not write Lirn local proxy response: " + written.error());
    }
    return {};
  }

  std::expected<void, std::string> relay(std::string_view request_method) {
    std::string pending;  // read and not yet relayed
    for (;;) {
      std::size_t end;
      std::size_t searched = 0;  // no terminator begins before this
      while ((end = pending.find(kTerminator, searched)) == std::string::npos) {
        if (pending.size() >= kMaxReplyHeadBytes)
          return read_failure("the reply's head is too large");
        // The last three bytes may begin a terminator that the next read completes. With 10 bytes
        // pending, the search resumes at 7.
        searched =
            pending.size() < kTerminator.size() ? 0 : pending.size() - kTerminator.size() + 1;
        auto n = read();
        if (!n) return std::unexpected(std::move(n.error()));
        if (*n == 0) return read_failure("the reply ended before its head was complete");
        pending.append(piece_.data(), *n);
      }
      // One read can bring the terminator and still push the head past the limit, which the check
      // inside the loop does not see.
      if (end + kTerminator.size() > kMaxReplyHeadBytes)
        return read_failure("the reply's head is too large");
      auto head = parse_reply_head(std::string_view(pending).substr(0, end), request_method);
      if (!head) return read_failure(head.error());
      if (auto sent = write(std::string_view(pending).substr(0, end + kTerminator.size())); !sent)
        return sent;
      // What remains is the start of the body or, after an interim head, of the next head, which
      // the loop searches before reading again.
      pending.erase(0, end + kTerminator.size());
      if (!head->interim()) return body(*head, pending);
    }
  }

  // `first`: the body's bytes that came with the head.
  std::expected<void, std::string> body(const ReplyHead& head, std::string_view first) {
    constexpr std::string_view kCutShort = "the reply ended before its body was complete";
    switch (head.body) {
      case ReplyBody::none:
        return {};
      case ReplyBody::length: {
        std::uint64_t left = head.content_length;
        for (std::string_view bytes = first;;) {
          // The minimum is taken in 64 bits before narrowing. With 10 bytes declared and pieces of
          // 4 and 8, it takes 4, then 6; the 2 surplus bytes are not relayed.
          const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(left, bytes.size()));
          if (auto sent = write(bytes.substr(0, take)); !sent) return sent;
          left -= take;
          // Tested before reading, so a zero length or a body that came whole with the head does
          // not wait on the bridge.
          if (left == 0) return {};
          auto n = read();
          if (!n) return std::unexpected(std::move(n.error()));
          if (*n == 0) return read_failure(kCutShort);
          bytes = std::string_view(piece_.data(), *n);
        }
      }
      case ReplyBody::chunked: {
        ChunkedBody chunks;
        for (std::string_view bytes = first;;) {
          auto used = chunks.feed(bytes);
          if (!used) return read_failure(used.error());
          // The chunk framing goes out unchanged; `chunks` only tracks it to find the end, and
          // bytes beyond the count it used are not sent.
          if (auto sent = write(bytes.substr(0, *used)); !sent) return sent;
          if (chunks.done()) return {};
          auto n = read();
          if (!n) return std::unexpected(std::move(n.error()));
          if (*n == 0) return read_failure(kCutShort);
          bytes = std::string_view(piece_.data(), *n);
        }
      }
      case ReplyBody::until_close:
        for (std::string_view bytes = first;;) {
          if (auto sent = write(bytes); !sent) return sent;
          auto n = read();
          if (!n) return std::unexpected(std::move(n.error()));
          // Here the close is the regular end of the body, whereas in the other two cases it means
          // a cut reply.
          if (*n == 0) return {};
          bytes = std::string_view(piece_.data(), *n);
        }
    }
    return {};
  }

  Stream& bridge_;
  Stream& client_;
  bool started_ = false;
  std::array<char, kRelayPiece> piece_;
};

}  // namespace

std::expected<void, std::string> relay_bridge_reply(Stream& bridge, Stream& client,
                                                    std::string_view request_method) {
  Relay relay(bridge, client);
  return relay.run(request_method);
}

}  // namespace lirn::local_proxy
