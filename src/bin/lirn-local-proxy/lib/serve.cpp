/*
 * Runs the proxy's two serving modes on a loopback listener, each passing serve_connections a
 * handler for a single client. The handler wraps the client's socket, or its TLS session, in a
 * ClientStream and lets handle_proxy_connection do the work. Start-up problems are returned to the
 * caller, while a failure on one connection is logged and ends just that connection. The first
 * mode keeps one configuration throughout; the managed mode loads a new one per connection.
 */
#include "bin/lirn-local-proxy/lib/serve.h"

#include <fmt/format.h>

#include <memory>

#include "bin/lirn-local-proxy/lib/connections.h"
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

// The service file names the runtime file, so they are read in that order. The listener stays on
// the port it was bound to, so a runtime file that now gives another port is an error.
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
  // Bound before the certificate is loaded, so when both would fail the port's error is the one
  // returned.
  auto listener = bind_proxy_listener(config.proxy_port);
  if (!listener) return listener.error();
  std::shared_ptr<const TlsServer> tls;
  // TLS needs both paths; with one or neither, `tls` stays null and the handler below speaks plain
  // HTTP.
  if (config.tls_cert_path && config.tls_key_path) {
    auto loaded = TlsServer::load(*config.tls_cert_path, *config.tls_key_path);
    if (!loaded) return loaded.error();
    tls = std::make_shared<const TlsServer>(std::move(*loaded));
  }
  // The handler shares this copy, so connections neither depend on the caller's object nor copy
  // the configuration each time.
  auto shared_config = std::make_shared<const LocalProxyConfig>(config);
  serve_connections(*listener, [config = shared_config, tls](ClientConnection& client) {
    if (tls) {
      auto session = tls->start(client.fd());
      // A failed TLS start leaves no stream to answer on, so it is logged and the connection is
      // given up.
      if (!session) {
        log_request_failure(session.error());
        return;
      }
      // Declared after `session`, so it is destroyed first and the session outlasts the stream
      // built on it.
      ClientStream stream(**session, client);
      if (auto served = handle_proxy_connection(stream, *config, &client); !served)
        log_request_failure(served.error());
      return;
    }
    SocketStream socket(client.fd());
    ClientStream stream(socket, client);
    if (auto served = handle_proxy_connection(stream, *config, &client); !served)
      log_request_failure(served.error());
  });
}

std::string serve_managed_proxy(const std::string& service_config_path) {
  auto service = bridge::read_managed_proxy_service_config(service_config_path);
  if (!service) return service.error();
  // Taken once at start-up; the handler compares each newly read runtime configuration with this
  // value.
  const std::uint16_t port = service->proxyPort;
  auto listener = bind_proxy_listener(port);
  if (!listener) return listener.error();
  serve_connections(*listener, [service_config_path, port](ClientConnection& client) {
    SocketStream socket(client.fd());
    ClientStream stream(socket, client);
    auto config = managed_config_now(service_config_path, port);
    if (!config) {
      // A configuration that cannot be used now is told to the client as a 503 with the reason.
      // The listener goes on, so a corrected file takes effect with the next connection.
      if (auto written =
              write_http_response(stream, 503, "Service Unavailable", "text/plain", config.error());
          !written) {
        log_request_failure(written.error());
      }
    } else if (auto served = handle_proxy_connection(stream, *config, &client); !served) {
      log_request_failure(served.error());
    }
  });
}

}  // namespace lirn::local_proxy
