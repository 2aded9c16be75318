#pragma once

// One blocking HTTP/1.1 exchange with a bridge on 127.0.0.1: one request per
// connection, the reply read until the peer closes it. Callers turn a failed
// stage into their own message texts.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace lirn::bridge::setup {

enum class LoopbackStage {
  connect,        // refused, timed out, unreachable or denied
  read_timeout,   // SO_RCVTIMEO could not be set
  write_timeout,  // SO_SNDTIMEO could not be set
  write,
  read,           // includes a timeout, a reply that is not UTF-8 and one too large
  no_header_end,  // no CR LF CR LF
  bad_status,     // no status line or no 16-bit code in it
};

struct LoopbackFailure {
  LoopbackStage stage = LoopbackStage::connect;
  int error = 0;  // errno for the socket stages
};

struct LoopbackReply {
  std::uint16_t status = 0;
  std::string body;
};

struct LoopbackTimeouts {
  std::chrono::milliseconds connect{800};
  std::chrono::milliseconds io{2000};
};

// The bridge's replies are small; a peer that trickles more than this is cut
// off as a read failure.
inline constexpr std::size_t kMaxLoopbackReply = std::size_t{8} << 20;

// Sends the request line, Host, Connection: close, Accept and Content-Type
// application/json, Content-Length (0 without a body), then the body.
std::expected<LoopbackReply, LoopbackFailure> loopback_http_request(
    std::uint16_t port, std::string_view method, std::string_view target,
    std::optional<std::string_view> body, LoopbackTimeouts timeouts = {});

// The request text the call above writes.
std::string loopback_request_text(std::uint16_t port, std::string_view method,
                                  std::string_view target, std::optional<std::string_view> body);

// Splits a whole reply: status from the second token of the first line (an
// optional "+", at most 65535), body after the first CR LF CR LF unchanged.
std::expected<LoopbackReply, LoopbackStage> split_http_reply(std::string_view reply);

// Opens and closes a connection to 127.0.0.1:port; 0 on success, else errno.
int loopback_connect_error(std::uint16_t port, std::chrono::milliseconds timeout);

// EACCES or EPERM: the system (an agent sandbox) refused the call.
bool is_permission_denied(int error);

// "message (os error N)".
std::string os_error_text(int error);

}  // namespace lirn::bridge::setup
