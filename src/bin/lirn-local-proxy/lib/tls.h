#pragma once

// The TLS server side: TLS 1.2 and 1.3 with the library's defaults, no
// client certificates, no ALPN, one chain and key for every server name.

#include <expected>
#include <memory>
#include <string>

#include "bin/lirn-local-proxy/lib/stream.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace lirn::local_proxy {

class TlsServer {
 public:
  // Reads the chain and the key from PEM files. Errors are the program's
  // start-up texts ("Could not read Lirn local proxy certificate: …", …).
  static std::expected<TlsServer, std::string> load(const std::string& cert_path,
                                                    const std::string& key_path);

  // A server session over the connected socket `fd` (not owned). The
  // handshake runs on the first read. Error: "Could not start TLS
  // connection: " and the library's text.
  std::expected<std::unique_ptr<Stream>, std::string> start(int fd) const;

 private:
  struct CtxFree {
    void operator()(SSL_CTX* ctx) const;
  };
  explicit TlsServer(SSL_CTX* ctx) : ctx_(ctx) {}
  std::unique_ptr<SSL_CTX, CtxFree> ctx_;
};

// The text of the first queued OpenSSL error (the queue is cleared).
std::string tls_error_text();

}  // namespace lirn::local_proxy
