/*
 * Works out from a reply's head how its body ends, then finds that end in a chunked body fed in
 * pieces. parse_reply_head walks the header lines once, notes the length and the last transfer
 * coding, and picks the body kind after the loop, so header order does not matter. ChunkedBody is
 * a state machine that keeps an unfinished line and the bytes still due between calls, so a piece
 * may stop anywhere. Each chunk goes through size_line, data and data_end; a zero size leads to
 * trailer and then done.
 */
#include "bin/lirn-local-proxy/lib/reply.h"

#include <algorithm>
#include <optional>

#include "bin/lirn-local-proxy/lib/text.h"

namespace lirn::local_proxy {
namespace {

constexpr std::string_view kMalformedHead = "the reply's head is malformed";
constexpr std::string_view kMalformedChunks = "the reply's chunked body is malformed";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<int> hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// "HTTP/1.x NNN" and, when there is more, a space and the reason.
std::optional<int> status_of(std::string_view line) {
  // The length test comes first because the later ones index up to line[11]; "HTTP/1.1 200" is
  // exactly 12 characters and needs no reason.
  if (line.size() < 12 || !line.starts_with("HTTP/1.") || !is_digit(line[7]) || line[8] != ' ')
    return std::nullopt;
  if (!std::all_of(line.begin() + 9, line.begin() + 12, is_digit)) return std::nullopt;
  if (line.size() > 12 && line[12] != ' ') return std::nullopt;
  const int status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
  // Three digits can still spell a value such as 099, which is refused here.
  if (status < 100) return std::nullopt;
  return status;
}

}  // namespace

std::expected<ReplyHead, std::string> parse_reply_head(std::string_view block,
                                                       std::string_view request_method) {
  std::size_t line_end = block.find("\r\n");
  // With no CR LF in the block, line_end is npos: the whole block is the status line and the
  // header loop does not run.
  const auto status = status_of(block.substr(0, line_end));
  if (!status) return std::unexpected(std::string(kMalformedHead));
  ReplyHead head;
  head.status = *status;
  std::optional<std::uint64_t> length;
  std::optional<std::string_view> transfer_coding;
  while (line_end != std::string_view::npos) {
    const std::size_t start = line_end + 2;
    line_end = block.find("\r\n", start);
    const std::string_view line = block.substr(
        start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
    const std::size_t colon = line.find(':');
    // Any line without a colon is refused, a blank one included, so the block must come without
    // its closing blank line.
    if (colon == std::string_view::npos) return std::unexpected(std::string(kMalformedHead));
    const std::string_view name = trim_whitespace(line.substr(0, colon));
    const std::string_view value = trim_whitespace(line.substr(colon + 1));
    if (equals_ignore_ascii_case(name, "content-length")) {
      // Two lengths that differ leave the end of the body unknown.
      const bool digits = !value.empty() && std::all_of(value.begin(), value.end(), is_digit);
      // The digit test rejects an empty value, a sign or a list such as "5, 5" before parsing; a
      // number that does not parse is refused like those.
      const auto parsed = digits ? parse_unsigned(value, UINT64_MAX) : std::nullopt;
      if (!parsed || (length && *length != *parsed))
        return std::unexpected(std::string(kMalformedHead));
      length = parsed;
    } else if (equals_ignore_ascii_case(name, "transfer-encoding")) {
      // The last coding decides how the body ends.
      const std::size_t comma = value.rfind(',');
      // For "gzip, chunked" this keeps "chunked". A later Transfer-Encoding line replaces an
      // earlier one, so the last coding of the last line counts.
      transfer_coding =
          trim_whitespace(comma == std::string_view::npos ? value : value.substr(comma + 1));
    }
  }

  // 101 must be tested before the range below 200, which would otherwise give it no body; after
  // the switch of protocols the bytes run until the bridge closes.
  if (head.status == 101) {
    head.body = ReplyBody::until_close;
  } else if (request_method == "HEAD" || head.status < 200 || head.status == 204 ||
             head.status == 304) {
    head.body = ReplyBody::none;
  } else if (transfer_coding) {
    head.body = equals_ignore_ascii_case(*transfer_coding, "chunked") ? ReplyBody::chunked
                                                                      : ReplyBody::until_close;
  } else if (length) {
    head.body = ReplyBody::length;
    head.content_length = *length;
  } else {
    head.body = ReplyBody::until_close;
  }
  return head;
}

// Returns fewer bytes than given only once the body is done; the rest lie beyond it. For
// "5\r\nhello\r\n0\r\n\r\n" the states run size_line, data, data_end, size_line, trailer, done,
// and all 15 bytes are used.
std::expected<std::size_t, std::string> ChunkedBody::feed(std::string_view bytes) {
  std::size_t used = 0;
  while (used < bytes.size() && state_ != State::done) {
    switch (state_) {
      case State::size_line:
      case State::trailer: {
        // Looks for LF alone, since CR and LF may arrive in different pieces; end_of_line checks
        // for the CR once the line is whole.
        const std::size_t newline = bytes.find('\n', used);
        const std::size_t end = newline == std::string_view::npos ? bytes.size() : newline + 1;
        const std::size_t take = end - used;
        // A size line, or the whole trailer section, is bounded like a head.
        const std::size_t total = (state_ == State::trailer ? trailer_bytes_ : line_.size()) + take;
        if (total > kMaxReplyHeadBytes) return std::unexpected(std::string(kMalformedChunks));
        if (state_ == State::trailer) trailer_bytes_ = total;
        line_.append(bytes.substr(used, take));
        used = end;
        if (newline != std::string_view::npos) {
          if (auto ended = end_of_line(); !ended) return std::unexpected(std::move(ended.error()));
        }
        break;
      }
      case State::data: {
        // The minimum is taken in 64 bits because a chunk may be larger than size_t can hold; the
        // result is at most the piece's size, so the cast loses nothing.
        const auto take = static_cast<std::size_t>(
            std::min<std::uint64_t>(left_, static_cast<std::uint64_t>(bytes.size() - used)));
        used += take;
        left_ -= take;
        if (left_ == 0) {
          state_ = State::data_end;
          left_ = 2;
        }
        break;
      }
      case State::data_end:
        // left_ counts down from 2, so 2 expects CR and 1 expects LF; the pair may be split
        // between two calls.
        if (bytes[used] != (left_ == 2 ? '\r' : '\n'))
          return std::unexpected(std::string(kMalformedChunks));
        ++used;
        if (--left_ == 0) state_ = State::size_line;
        break;
      case State::done:
        break;
    }
  }
  return used;
}

// Called with a line that ends in LF; on success it empties line_ for the next one and sets the
// next state.
std::expected<void, std::string> ChunkedBody::end_of_line() {
  if (!line_.ends_with("\r\n")) return std::unexpected(std::string(kMalformedChunks));
  const std::string_view content = std::string_view(line_).substr(0, line_.size() - 2);
  if (state_ == State::trailer) {
    if (content.empty()) state_ = State::done;
    line_.clear();
    return {};
  }
  // The size in hexadecimal, then nothing or its extensions.
  std::uint64_t size = 0;
  std::size_t i = 0;
  for (; i < content.size(); ++i) {
    const auto digit = hex_value(content[i]);
    if (!digit) break;
    // The shift drops the top four bits, so they must still be zero; a seventeenth significant hex
    // digit fails here, while leading zeros pass.
    if (size > (UINT64_MAX >> 4)) return std::unexpected(std::string(kMalformedChunks));
    size = (size << 4) | static_cast<std::uint64_t>(*digit);
  }
  // For "1a ;x=y", i stops at 2 and the first character past the blanks is ';', so the size is 26.
  // "1a" and "1a " pass too, "1a z" fails, and i == 0 means there was no digit.
  const std::size_t extensions = content.find_first_not_of("\t ", i);
  if (i == 0 || (extensions != std::string_view::npos && content[extensions] != ';'))
    return std::unexpected(std::string(kMalformedChunks));
  line_.clear();
  if (size == 0) {
    state_ = State::trailer;
  } else {
    state_ = State::data;
    left_ = size;
  }
  return {};
}

}  // namespace lirn::local_proxy
