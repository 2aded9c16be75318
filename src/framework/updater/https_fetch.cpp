/*
 * Downloads one resource over HTTPS and follows redirects until a final response or an error.
 * https_get builds one TLS context, then for each hop splits the current address with parse_target
 * and runs fetch_once as a coroutine on a fresh io_context, blocking the caller until it ends.
 * fetch_once reports through a shared Outcome: an error, a redirect to resolve and try next, or
 * neither, which means success. Body bytes go straight to the caller's callbacks in pieces;
 * https_get_text is a thin layer that collects them in a string.
 */
#include "framework/updater/https_fetch.h"

#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace lirn::framework::updater {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

struct Target {
  std::string host;  // without brackets
  std::string port;
  std::string path;  // path and query
  // Keeps the encoded form, with IPv6 brackets and any explicit port, because the Host header
  // needs them while the resolver wants `host` bare.
  std::string host_header;
};

// Every hop passes through here, so a redirect to another scheme fails with bad_url just as a bad
// first address does. Addresses with user info are refused too.
std::expected<Target, FetchError> parse_target(const std::string& text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed || parsed->scheme() != "https" || !parsed->has_authority() ||
      parsed->host().empty() || parsed->has_userinfo()) {
    return std::unexpected(
        FetchError{FetchError::Kind::bad_url, fmt::format("Not an HTTPS address: {}", text)});
  }
  Target t;
  t.host = parsed->host_type() == boost::urls::host_type::ipv6
               ? std::string(parsed->encoded_host_address())
               : std::string(parsed->host());
  // A host still in brackets loses them: "[::1]" has 5 characters, so the 3 after the first
  // remain, "::1".
  if (t.host.size() > 2 && t.host.front() == '[') t.host = t.host.substr(1, t.host.size() - 2);
  t.port = parsed->has_port() ? std::string(parsed->port()) : "443";
  t.path = parsed->encoded_path().empty() ? "/" : std::string(parsed->encoded_path());
  // The query goes back behind the path with its "?". A fragment is left out, as it is not part of
  // an HTTP request.
  if (parsed->has_query()) t.path += "?" + std::string(parsed->encoded_query());
  t.host_header = std::string(parsed->encoded_host_and_port());
  return t;
}

// What one request came to. With both fields empty the body arrived whole and https_get returns
// success.
struct Outcome {
  std::optional<FetchError> error;
  std::string redirect;  // set on a 3xx with Location
};

// Turns an error code into the kind shown to the caller. The order of the tests matters: a cut TLS
// stream counts as truncated once the body has begun, but as a TLS failure before that.
FetchError from_code(const beast::error_code& ec, std::string_view host, bool body_started) {
  if (ec == beast::error::timeout)
    return {FetchError::Kind::network, fmt::format("{} did not answer in time.", host)};
  if (body_started && (ec == http::error::partial_message || ec == net::error::eof ||
                       ec == ssl::error::stream_truncated || ec == net::error::connection_reset)) {
    return {FetchError::Kind::truncated, "The download ended before it was complete."};
  }
  // stream_truncated has a category of its own in Asio, so testing for the SSL category alone
  // would miss it.
  if (ec.category() == net::error::get_ssl_category() || ec == ssl::error::stream_truncated) {
    return {FetchError::Kind::tls,
            fmt::format("A secure connection to {} failed: {}", host, ec.message())};
  }
  return {FetchError::Kind::network, fmt::format("Could not reach {}: {}", host, ec.message())};
}

// Runs one request on its own connection. Each awaited step stores its failure in `ec` instead of
// throwing, and must be checked before the next step overwrites it. The reference parameters have
// to outlive the coroutine; https_get ensures that by staying in io.run() until it ends.
net::awaitable<void> fetch_once(const Target& t, ssl::context& tls, const FetchOptions& options,
                                const FetchCallbacks& callbacks, Outcome& out) {
  auto ex = co_await net::this_coro::executor;
  beast::error_code ec;
  // Reads `ec` at the time of the call, so it must run right after the step that failed.
  auto fail = [&](bool body_started) { out.error = from_code(ec, t.host, body_started); };

  tcp::resolver resolver(ex);
  beast::ssl_stream<beast::tcp_stream> stream(ex, tls);
  auto& socket = beast::get_lowest_layer(stream);
  socket.expires_after(options.step_timeout);
  auto endpoints =
      co_await resolver.async_resolve(t.host, t.port, net::redirect_error(net::use_awaitable, ec));
  if (ec) co_return fail(false);

  // The expected identity must be set on the native handle before the handshake, since OpenSSL
  // compares it while verifying the certificate chain.
  SSL* native = stream.native_handle();
  X509_VERIFY_PARAM* param = SSL_get0_param(native);
  beast::error_code parse_ec;
  (void)net::ip::make_address(t.host, parse_ec);
  // An IP literal is matched against the certificate's address entries. A name is matched as a
  // host name and also sent as SNI, which does not allow literal addresses.
  if (!parse_ec) {
    X509_VERIFY_PARAM_set1_ip_asc(param, t.host.c_str());
  } else {
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    X509_VERIFY_PARAM_set1_host(param, t.host.c_str(), 0);
    SSL_set_tlsext_host_name(native, t.host.c_str());
  }
  stream.set_verify_mode(ssl::verify_peer);

  socket.expires_after(options.step_timeout);
  co_await socket.async_connect(endpoints, net::redirect_error(net::use_awaitable, ec));
  if (ec) co_return fail(false);
  // The deadline is absolute once set, so it is renewed before each step. Without this the
  // handshake would have only what the connect left over.
  socket.expires_after(options.step_timeout);
  co_await stream.async_handshake(ssl::stream_base::client,
                                  net::redirect_error(net::use_awaitable, ec));
  if (ec) co_return fail(false);

  http::request<http::empty_body> request{http::verb::get, t.path, 11};
  request.set(http::field::host, t.host_header);
  request.set(http::field::user_agent, options.user_agent);
  request.set(http::field::accept, options.accept);
  // The connection serves a single request, so the server is told not to hold it open.
  request.set(http::field::connection, "close");
  socket.expires_after(options.step_timeout);
  co_await http::async_write(stream, request, net::redirect_error(net::use_awaitable, ec));
  if (ec) co_return fail(false);

  beast::flat_buffer buffer;
  // With buffer_body the parser writes into memory supplied by the loop below, so the body is
  // never held whole here.
  http::response_parser<http::buffer_body> parser;
  parser.body_limit(boost::none);  // counted below against max_bytes
  socket.expires_after(options.step_timeout);
  co_await http::async_read_header(stream, buffer, parser,
                                   net::redirect_error(net::use_awaitable, ec));
  if (ec) co_return fail(false);

  unsigned status = parser.get().result_int();
  // 304 is not a redirect to another address. It falls through to the status error, as does a 3xx
  // without a Location.
  if (status >= 300 && status < 400 && status != 304) {
    auto location = parser.get()[http::field::location];
    if (!location.empty()) {
      out.redirect = std::string(location);
      co_return;
    }
  }
  if (status != 200) {
    out.error = FetchError{FetchError::Kind::status,
                           fmt::format("{} answered with status {}.", t.host, status)};
    co_return;
  }
  std::optional<std::uint64_t> length;
  if (auto l = parser.content_length()) length = *l;
  // An announced length over the limit fails before on_start, so the caller sees no sign of a
  // body. A chunked response announces none and is caught by the running total instead.
  if (length && *length > options.max_bytes) {
    out.error = FetchError{FetchError::Kind::too_large,
                           fmt::format("The download is larger than {} bytes.", options.max_bytes)};
    co_return;
  }
  if (callbacks.on_start) callbacks.on_start(length);

  std::vector<char> chunk(1 << 16);
  std::uint64_t total = 0;
  while (!parser.is_done()) {
    // The parser moves these two fields forward as it fills the chunk, so both are reset before
    // each read.
    parser.get().body().data = chunk.data();
    parser.get().body().size = chunk.size();
    socket.expires_after(options.step_timeout);
    co_await http::async_read(stream, buffer, parser, net::redirect_error(net::use_awaitable, ec));
    // need_buffer only means that the chunk is full and the body goes on.
    if (ec == http::error::need_buffer) ec = {};
    if (ec) co_return fail(true);
    // `size` now holds the space left over: with 65536 offered and 65000 left, 536 bytes arrived.
    std::size_t got = chunk.size() - parser.get().body().size;
    total += got;
    // Checked before on_chunk, so the sink is never handed more than max_bytes in total.
    if (total > options.max_bytes) {
      out.error =
          FetchError{FetchError::Kind::too_large,
                     fmt::format("The download is larger than {} bytes.", options.max_bytes)};
      co_return;
    }
    if (got && callbacks.on_chunk && !callbacks.on_chunk(std::string_view(chunk.data(), got))) {
      out.error = FetchError{FetchError::Kind::sink, "The download could not be stored."};
      co_return;
    }
  }
  if (length && total != *length) {
    out.error =
        FetchError{FetchError::Kind::truncated, "The download ended before it was complete."};
    co_return;
  }
  // A polite close; its failure changes nothing.
  socket.expires_after(std::chrono::seconds(2));
  co_await stream.async_shutdown(net::redirect_error(net::use_awaitable, ec));
}

}  // namespace

std::expected<void, FetchError> https_get(const std::string& url, const FetchOptions& options,
                                          const FetchCallbacks& callbacks) {
  ssl::context tls(ssl::context::tls_client);
  // With the older protocols switched off, TLS 1.2 is the lowest version that can be agreed.
  tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                  ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  beast::error_code ec;
  tls.set_default_verify_paths(ec);
  // The extra file adds to the store loaded above. If it can't be read, the call ends before any
  // connection is made.
  if (!options.extra_ca_file.empty()) {
    tls.load_verify_file(options.extra_ca_file, ec);
    if (ec) {
      return std::unexpected(FetchError{
          FetchError::Kind::tls,
          fmt::format("Could not read the CA file {}: {}", options.extra_ca_file, ec.message())});
    }
  }
  std::string current = url;
  // `hop` counts the redirects already followed. With max_redirects at 5, hops 0 to 5 may each
  // send a request, and a redirect answered at hop 5 is the error.
  for (int hop = 0;; ++hop) {
    auto target = parse_target(current);
    if (!target) return std::unexpected(target.error());
    net::io_context io;
    Outcome out;
    // The completion handler stores an escaped exception here, because one thrown from the handler
    // would come out of io.run().
    std::exception_ptr thrown;
    net::co_spawn(io, fetch_once(*target, tls, options, callbacks, out),
                  [&](std::exception_ptr e) { thrown = e; });
    io.run();
    // Exceptions thrown by the caller's callbacks also arrive here, as they run inside the
    // coroutine, and are reported as network errors.
    if (thrown) {
      try {
        std::rethrow_exception(thrown);
      } catch (const std::exception& e) {
        return std::unexpected(
            FetchError{FetchError::Kind::network, fmt::format("Download failed: {}", e.what())});
      }
    }
    if (out.error) return std::unexpected(*out.error);
    if (out.redirect.empty()) return {};
    if (hop >= options.max_redirects) {
      return std::unexpected(FetchError{FetchError::Kind::network, "Too many redirects."});
    }
    // Relative locations resolve against the current address.
    auto base = boost::urls::parse_uri(current);
    auto ref = boost::urls::parse_uri_reference(out.redirect);
    if (!base || !ref)
      return std::unexpected(
          FetchError{FetchError::Kind::bad_url, "A redirect had a bad address."});
    boost::urls::url next;
    // For example, "c" against a current path of "/a/b" gives "/a/c"; a full address replaces the
    // current one.
    if (!boost::urls::resolve(*base, *ref, next)) {
      return std::unexpected(
          FetchError{FetchError::Kind::bad_url, "A redirect had a bad address."});
    }
    current = std::string(next.buffer());
  }
}

std::expected<std::string, FetchError> https_get_text(const std::string& url,
                                                      const FetchOptions& options) {
  std::string body;
  FetchCallbacks callbacks;
  // Always accepts, so the text can grow up to max_bytes in memory. If the fetch fails later, the
  // part collected so far is dropped.
  callbacks.on_chunk = [&](std::string_view chunk) {
    body.append(chunk);
    return true;
  };
  auto r = https_get(url, options, callbacks);
  if (!r) return std::unexpected(r.error());
  return body;
}

}  // namespace lirn::framework::updater
