#pragma once
// A small HTTPS GET client for the updater (Boost.Beast over OpenSSL). The
// server's certificate is checked against the system's trust store (plus
// one extra CA file when given) and the host name; redirects are followed
// only to HTTPS URLs; every step has a time limit and the body a size limit.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lirn::framework::updater {

struct FetchOptions {
  std::string extra_ca_file;                      // PEM; empty for the system store alone
  std::chrono::milliseconds step_timeout{30000};  // connect, handshake, each read
  std::uint64_t max_bytes = 1 << 20;
  int max_redirects = 5;
  std::string user_agent = "Lirn";
  std::string accept = "*/*";
};

struct FetchError {
  enum class Kind { bad_url, network, tls, status, too_large, truncated, sink };
  Kind kind;
  std::string text;
};

struct FetchCallbacks {
  // Once, when the body starts: its announced length, if any.
  std::function<void(std::optional<std::uint64_t> content_length)> on_start;
  // Each piece of the body; returning false stops with a sink error.
  std::function<bool(std::string_view chunk)> on_chunk;
};

// GETs `url` and hands the body to `callbacks`. Fails when the body is
// shorter than its announced length, longer than `max_bytes`, or answered
// with a status other than 200.
std::expected<void, FetchError> https_get(const std::string& url, const FetchOptions& options,
                                          const FetchCallbacks& callbacks);

// Convenience: the whole body as text.
std::expected<std::string, FetchError> https_get_text(const std::string& url,
                                                      const FetchOptions& options);

}  // namespace lirn::framework::updater
