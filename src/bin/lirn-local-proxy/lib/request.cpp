/*
 * Reads one request from a stream into a ProxyRequest and writes the proxy's own short answers.
 * read_proxy_request gathers bytes until the blank line, has parse_request_head check the head and
 * its declared length, then reads on until that much body is there. The head is judged before more
 * of the body is awaited, so a body over body_limit_for is refused early. One buffer serves both
 * phases, and an optional watch is told when each is complete.
 */
#include "bin/lirn-local-proxy/lib/request.h"

#include <fmt/format.h>

#include "bin/lirn-local-proxy/lib/text.h"
#include "common/document_body_limit.h"
#include "common/local_link_host.h"
#include "common/utf8.h"

namespace lirn::local_proxy {
namespace {

constexpr std::string_view kTerminator = "\r\n\r\n";

// Appends what one read yields, up to kReadChunk bytes. The end of the stream is an error here,
// because callers ask only while something is still due.
std::expected<void, std::string> read_more(Stream& stream, std::string& buffer,
                                           std::string_view failure, std::string_view ended) {
  char chunk[kReadChunk];
  auto n = stream.read_some(chunk);
  if (!n) return std::unexpected(fmt::format("{}{}", failure, n.error()));
  if (*n == 0) return std::unexpected(std::string(ended));
  buffer.append(chunk, *n);
  return {};
}

}  // namespace

std::optional<std::string_view> ProxyRequest::last_header(std::string_view name) const {
  std::optional<std::string_view> found;
  for (const auto& [key, value] : headers) {
    // No early exit, so a later header replaces an earlier one. The view points into `headers` and
    // lasts as long as that entry is unchanged.
    if (equals_ignore_ascii_case(key, name)) found = value;
  }
  return found;
}

std::expected<RequestHead, std::string> parse_request_head(std::string_view block) {
  // Checking the whole block first means the method, target and headers copied from it below need
  // no check of their own.
  if (!is_valid_utf8(block))
    return std::unexpected("Lirn local proxy request headers must be UTF-8.");
  RequestHead head;
  ProxyRequest& request = head.request;
  std::size_t line_end = block.find("\r\n");
  const std::string_view request_line = block.substr(0, line_end);
  const auto fields = split_whitespace(request_line);
  if (fields.empty()) return std::unexpected("Lirn local proxy request method is missing.");
  if (fields.size() < 2) return std::unexpected("Lirn local proxy request target is missing.");
  if (fields.size() < 3) return std::unexpected("Lirn local proxy request version is missing.");
  if (fields.size() > 3)
    return std::unexpected("Lirn local proxy request line has too many fields.");
  request.method = fields[0];
  request.target = fields[1];
  request.version = fields[2];

  while (line_end != std::string_view::npos) {
    const std::size_t start = line_end + 2;
    line_end = block.find("\r\n", start);
    const std::string_view line = block.substr(
        start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
    const std::size_t colon = line.find(':');
    // Lines are split at CR LF pairs, so a lone CR or LF would remain inside a line; it is refused
    // here rather than kept in a header value.
    if (colon == std::string_view::npos || line.find_first_of("\r\n") != std::string_view::npos) {
      return std::unexpected("Lirn local proxy request has a malformed header.");
    }
    const std::string_view name = trim_whitespace(line.substr(0, colon));
    const std::string_view value = trim_whitespace(line.substr(colon + 1));
    if (equals_ignore_ascii_case(name, "content-length")) {
      const auto length = parse_unsigned(value, UINT64_MAX);
      if (!length) return std::unexpected("Lirn local proxy request has invalid Content-Length.");
      head.content_length = *length;
    }
    // With this refused, Content-Length alone tells where the body ends.
    if (equals_ignore_ascii_case(name, "transfer-encoding")) {
      return std::unexpected("Lirn local proxy does not accept transfer-encoded requests.");
    }
    if (name.empty()) return std::unexpected("Lirn local proxy request has an empty header name.");
    request.headers.emplace_back(name, value);
  }
  // Without a Content-Length the length is 0 and passes. This bound also keeps the buffer
  // arithmetic in read_proxy_request small.
  if (head.content_length > body_limit_for(request.method, request.target)) {
    return std::unexpected("Lirn local proxy request body is too large.");
  }
  return head;
}

std::uint64_t body_limit_for(std::string_view method, std::string_view target) {
  // A write of one note: PUT on /api/docs/{token}, as the bridge routes it.
  constexpr std::string_view kDocuments = "/api/docs/";
  // For PUT "/api/docs/abc?x=1" the query is cut, the token is "abc" and the document limit
  // applies; "/api/docs/" and "/api/docs/abc/x" get the ordinary limit.
  const std::string_view path = target.substr(0, target.find('?'));
  if (method != "PUT" || !path.starts_with(kDocuments)) return kMaxBodyBytes;
  const std::string_view token = path.substr(kDocuments.size());
  if (token.empty() || token.find('/') != std::string_view::npos) return kMaxBodyBytes;
  return kDocumentBodyLimit;
}

std::expected<ProxyRequest, std::string> read_proxy_request(Stream& stream, RequestWatch* watch) {
  std::string buffer;
  std::size_t header_end;
  for (;;) {
    // The terminator is sought before the size is judged, so a head completed by the latest read
    // is accepted even if body bytes pushed the buffer past the limit.
    if (buffer.size() >= kTerminator.size()) {
      header_end = buffer.find(kTerminator);
      if (header_end != std::string::npos) break;
      if (buffer.size() > kMaxHeaderBytes)
        return std::unexpected("Lirn local proxy request is too large.");
    }
    if (auto read = read_more(stream, buffer, "Could not read proxy request: ",
                              "Lirn local proxy request ended before headers completed.");
        !read) {
      return std::unexpected(std::move(read.error()));
    }
  }

  // The block ends before the terminator, so its last header line carries no CR LF, as
  // parse_request_head expects.
  auto head = parse_request_head(std::string_view(buffer).substr(0, header_end));
  if (!head) return std::unexpected(std::move(head.error()));

  // Must come before the body is read, so that the watch knows the length while the reading goes
  // on. The head holds its own copies of the text, so the erase below does not disturb it.
  if (watch) watch->head_read(head->content_length);
  // Only the body stays in the buffer, which then becomes the body: a large
  // document write is held once, not twice.
  buffer.erase(0, header_end + kTerminator.size());
  const auto length = static_cast<std::size_t>(head->content_length);
  // The last read starts below `length` and adds at most kReadChunk bytes, so this room spares the
  // buffer a reallocation on the way.
  if (buffer.size() < length) buffer.reserve(length + kReadChunk);
  while (buffer.size() < length) {
    if (auto read = read_more(stream, buffer, "Could not read proxy request body: ",
                              "Lirn local proxy request ended before body completed.");
        !read) {
      return std::unexpected(std::move(read.error()));
    }
  }
  // Cuts off what arrived beyond the declared body; those bytes are not kept for a further
  // request.
  buffer.resize(length);
  head->request.body = std::move(buffer);
  if (watch) watch->request_read();
  // A member of a local is not moved implicitly on return; without std::move the body would be
  // copied.
  return std::move(head->request);
}

// With proxy port 8080, the local link host passes bare or with ":8080", in any letter case, and
// fails with ":8081". An empty value fails.
bool host_is_local_proxy(std::string_view host, std::uint16_t proxy_port) {
  host = trim_whitespace(host);
  if (host.empty()) return false;
  // Refuses values that carry a path or user information, which a plain host and port do not have.
  if (host.find_first_of("/@") != std::string_view::npos) return false;
  const std::size_t colon = host.rfind(':');
  if (colon != std::string_view::npos) {
    const auto port = parse_unsigned(host.substr(colon + 1), 65535);
    if (!port || *port != proxy_port) return false;
    host = host.substr(0, colon);
  }
  return equals_ignore_ascii_case(host, kLocalLinkHost);
}

std::expected<void, std::string> write_http_response(Stream& stream, int code,
                                                     std::string_view reason,
                                                     std::string_view content_type,
                                                     std::string_view body) {
  const std::string head = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n", code,
      reason, content_type, body.size());
  auto written = stream.write_all(head);
  // The body is sent only after the head went out whole; a failure of either write is reported by
  // the same text.
  if (written && !body.empty()) written = stream.write_all(body);
  if (!written) {
    return std::unexpected(
        fmt::format("Could not write Lirn local proxy response: {}", written.error()));
  }
  return {};
}

}  // namespace lirn::local_proxy
