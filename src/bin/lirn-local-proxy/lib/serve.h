#pragma once

#include <string>

#include "bin/lirn-local-proxy/lib/config.h"

namespace lirn::local_proxy {

// Listens on 127.0.0.1:proxyPort (TLS when the configuration names a chain
// and a key) and serves its connections side by side (serve_connections),
// forever. Returns only with a start-up error text.
std::string serve_local_proxy(const LocalProxyConfig& config);

// Plain HTTP on the service configuration's port; both configuration files
// are read again for every connection. Returns only with a start-up error.
std::string serve_managed_proxy(const std::string& service_config_path);

}  // namespace lirn::local_proxy
