#include "bin/lirn-local-proxy/lib/serve.h"

#include <fmt/format.h>

#include <optional>

#include "bin/lirn-local-proxy/lib/handler.h"
#include "bin/lirn-local-proxy/lib/request.h"
#include "bin/lirn-local-proxy/lib/socket.h"
#include "bin/lirn-local-proxy/lib/tls.h"
#include "common/log.h"

namespace lirn::local_proxy {
namespace {

// The proxy's log lines carry no "[lirn] " prefix.
void log_request_failure(std::string_view text) {
  log_line_prefixed("Lirn local proxy request failed: ", text);
}

std::expected<Fd, std::string> bind_proxy_listener(std::uint16_t port) {
  auto listener = bind_loopback_listener(port);
  if (!listener) {
    return std::unexpected(
        fmt::format("Could not bind Lirn local proxy on 127.0.0.1:{}: {}", port, listener.error()));
  }
  return listener;
}

// The accepted connection with its time limits, or none after logging.
std::optional<Fd> next_client(const Fd& listener) {
  auto client = accept_connection(listener);
  if (!client) {
    log_line_prefixed("Lirn local proxy accept failed: ", client.error());
    return std::nullopt;
  }
  if (auto set = set_client_timeouts(client->get()); !set) {
    log_request_failure(set.error());
    return std::nullopt;
  }
  return std::move(*client);
}

std::expected<LocalProxyConfig, std::string> managed_config_now(
    const std::string& service_config_path, std::uint16_t listen_port) {
  auto service = bridge::read_managed_proxy_service_config(service_config_path);
  if (!service) return std::unexpected(std::move(service.error()));
  auto runtime = bridge::read_proxy_runtime_config(service->runtimeConfigPath);
  if (!runtime) return std::unexpected(std::move(runtime.error()));
  if (runtime->proxyPort != listen_port) {
    return std::unexpected("Lirn local proxy runtime config is for a different port.");
  }
  return local_proxy_config_from_file(*runtime, true, false);
}

}  // namespace

std::string serve_local_proxy(const LocalProxyConfig& config) {
  auto listener = bind_proxy_listener(config.proxy_port);
  if (!listener) return listener.error();
  std::optional<TlsServer> tls;
  if (config.tls_cert_path && config.tls_key_path) {
    auto loaded = TlsServer::load(*config.tls_cert_path, *config.tls_key_path);
    if (!loaded) return loaded.error();
    tls.emplace(std::move(*loaded));
  }
  for (;;) {
    auto client = next_client(*listener);
    if (!client) continue;
    if (tls) {
      auto session = tls->start(client->get());
      if (!session) {
        log_request_failure(session.error());
        continue;
      }
      if (auto served = handle_proxy_connection(**session, config); !served)
        log_request_failure(served.error());
      session->reset();
    } else {
      SocketStream stream(client->get());
      if (auto served = handle_proxy_connection(stream, config); !served)
        log_request_failure(served.error());
    }
    close_after_answer(std::move(*client));
  }
}

std::string serve_managed_proxy(const std::string& service_config_path) {
  auto service = bridge::read_managed_proxy_service_config(service_config_path);
  if (!service) return service.error();
  const std::uint16_t port = service->proxyPort;
  auto listener = bind_proxy_listener(port);
  if (!listener) return listener.error();
  for (;;) {
    auto client = next_client(*listener);
    if (!client) continue;
    SocketStream stream(client->get());
    auto config = managed_config_now(service_config_path, port);
    if (!config) {
      if (auto written =
              write_http_response(stream, 503, "Service Unavailable", "text/plain", config.error());
          !written) {
        log_request_failure(written.error());
      }
    } else if (auto served = handle_proxy_connection(stream, *config); !served) {
      log_request_failure(served.error());
    }
    close_after_answer(std::move(*client));
  }
}

}  // namespace lirn::local_proxy
