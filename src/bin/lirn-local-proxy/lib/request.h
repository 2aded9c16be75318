#pragma once

// Strict reading of one HTTP/1.x request from a client, and the proxy's own
// answers. Every failure is the text of a 400 answer.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bin/lirn-local-proxy/lib/stream.h"

namespace lirn::local_proxy {

inline constexpr std::size_t kReadChunk = 4096;
// More buffered bytes than this without a complete header block is refused.
inline constexpr std::size_t kMaxHeaderBytes = 1048575;
// The body limit of every request but a document write, which may carry as
// much as the bridge's document route takes (kDocumentBodyLimit).
inline constexpr std::uint64_t kMaxBodyBytes = 1048576;

struct ProxyRequest {
  std::string method;
  std::string target;
  std::string version;
  // In arrival order, trimmed, names in the client's letter case.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the last header with this name (ASCII case-insensitive).
  std::optional<std::string_view> last_header(std::string_view name) const;
};

// Told how far the reading of a request has come, so that the caller can
// bound the time the whole request may take.
class RequestWatch {
 public:
  virtual ~RequestWatch() = default;
  // The head is in and declares this many body bytes (within the limit).
  virtual void head_read(std::uint64_t body_length) = 0;
  // The whole request is in.
  virtual void request_read() = 0;
};

std::expected<ProxyRequest, std::string> read_proxy_request(Stream& stream,
                                                            RequestWatch* watch = nullptr);

// The largest body the request with this method and target may carry.
std::uint64_t body_limit_for(std::string_view method, std::string_view target);

// The parse of a complete header block (the bytes before CR LF CR LF): the
// request without its body, and the declared body length.
struct RequestHead {
  ProxyRequest request;
  std::uint64_t content_length = 0;
};
std::expected<RequestHead, std::string> parse_request_head(std::string_view block);

// Whether a Host header value names the local link host (and, when it has a
// port, exactly the proxy's port).
bool host_is_local_proxy(std::string_view host, std::uint16_t proxy_port);

// "HTTP/1.1 <code> <reason>" with Content-Type, Content-Length and
// "Connection: close", then the body. Error: "Could not write Lirn local
// proxy response: " and the system's text.
std::expected<void, std::string> write_http_response(Stream& stream, int code,
                                                     std::string_view reason,
                                                     std::string_view content_type,
                                                     std::string_view body);

}  // namespace lirn::local_proxy
