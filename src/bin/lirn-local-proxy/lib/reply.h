#pragma once

// The bridge's reply as the proxy relays it piece by piece: what its head
// says about the body that follows, and where a chunked body ends. The bytes
// themselves pass unchanged; these only tell the relay when the reply is
// complete, so that a reply cut short is never passed on as a whole one.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace lirn::local_proxy {

// A reply head (up to and with its blank line), or a chunk-size line or the
// trailer section of a chunked body, longer than this is refused.
inline constexpr std::size_t kMaxReplyHeadBytes = 64 * 1024;

enum class ReplyBody {
  none,         // HEAD, 1xx, 204, 304
  length,       // exactly `content_length` bytes
  chunked,      // chunks up to the last chunk and the trailer section
  until_close,  // everything until the bridge closes
};

struct ReplyHead {
  int status = 0;
  ReplyBody body = ReplyBody::none;
  std::uint64_t content_length = 0;
  // An interim answer (100 Continue): the final head follows it.
  bool interim() const { return status >= 100 && status < 200 && status != 101; }
};

// Reads a head block (the bytes before CR LF CR LF) of a reply to a request
// with this method. Error: what is wrong with it.
std::expected<ReplyHead, std::string> parse_reply_head(std::string_view block,
                                                       std::string_view request_method);

// Follows a chunked body as its bytes arrive.
class ChunkedBody {
 public:
  // How many of `bytes` belong to the body: all of them until it ends, then
  // those up to its end. Error: the framing is broken.
  std::expected<std::size_t, std::string> feed(std::string_view bytes);
  bool done() const { return state_ == State::done; }

 private:
  enum class State { size_line, data, data_end, trailer, done };
  std::expected<void, std::string> end_of_line();

  State state_ = State::size_line;
  std::string line_;        // the line read so far (size line or trailer line)
  std::uint64_t left_ = 0;  // data bytes, or CR LF bytes after the data
  std::size_t trailer_bytes_ = 0;
};

}  // namespace lirn::local_proxy
