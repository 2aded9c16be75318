/*
 * Builds an OpenSSL server context from PEM files and wraps each connection in a Stream.
 * TlsServer::load decodes the chain and the key and checks that they match before it hands out a
 * server; start then makes a session from the shared context, and the session performs the
 * handshake inside its first read or write. Failure texts come from two per-thread sources,
 * OpenSSL's error queue and errno, so both are cleared before an I/O call and read right after it.
 * tls_error_text empties the queue, so a second call in a row gives an empty string.
 */
#include "bin/lirn-local-proxy/lib/tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>

#include "bin/lirn-local-proxy/lib/pem.h"
#include "bin/lirn-local-proxy/lib/socket.h"
#include "bin/lirn-local-proxy/lib/text.h"
#include "common/paths.h"
#include "common/read_file.h"
#include "common/utf8.h"

namespace lirn::local_proxy {
namespace {

std::expected<std::string, std::string> read_utf8_file(const std::string& path) {
  auto text = read_file(path);
  if (!text) return std::unexpected(io_error_text(text.error().os_code()));
  if (!is_valid_utf8(*text))
    return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::move(*text);
}

const unsigned char* der_bytes(const std::string& der) {
  return reinterpret_cast<const unsigned char*>(der.data());
}

// Decodes by the kind found in the bytes, not by the PEM label. The d2i functions advance the
// pointer they are given, hence the local p. The caller owns the returned key; null means that the
// bytes did not decode.
EVP_PKEY* decode_private_key(const std::string& der, PrivateKeyKind kind) {
  const unsigned char* p = der_bytes(der);
  const long length = static_cast<long>(der.size());
  switch (kind) {
    case PrivateKeyKind::pkcs8:
      return d2i_AutoPrivateKey(nullptr, &p, length);
    case PrivateKeyKind::pkcs1Rsa:
      return d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, length);
    case PrivateKeyKind::sec1Ec:
      return d2i_PrivateKey(EVP_PKEY_EC, nullptr, &p, length);
  }
  return nullptr;
}

std::string ssl_failure_text(const SSL* ssl, int result) {
  // Taken first, because the OpenSSL calls below may change errno.
  const int saved_errno = errno;
  switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_SYSCALL: {
      std::string queued = tls_error_text();
      if (!queued.empty()) return queued;
      // read_some and write_all set errno to 0 beforehand, so a 0 here means that no system error
      // was reported and the stream just ended.
      if (result == 0 || saved_errno == 0) return "unexpected end of file";
      return system_error_text(saved_errno);
    }
    case SSL_ERROR_ZERO_RETURN:
      return "TLS session closed by peer";
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      // The socket was not ready. This is not kept in failure_, so later calls still reach the
      // session.
      return system_error_text(saved_errno ? saved_errno : EAGAIN);
    default: {
      std::string queued = tls_error_text();
      return queued.empty() ? std::string("TLS failure") : queued;
    }
  }
}

class TlsStream final : public Stream {
 public:
  explicit TlsStream(SSL* ssl) : ssl_(ssl) {}
  ~TlsStream() override { SSL_free(ssl_); }  // no close_notify

  std::expected<std::size_t, std::string> read_some(std::span<char> buffer) override {
    if (!failure_.empty()) return std::unexpected(failure_);
    ERR_clear_error();
    errno = 0;
    std::size_t got = 0;
    const int result = SSL_read_ex(ssl_, buffer.data(), buffer.size(), &got);
    if (result == 1) return got;
    // Both a close_notify and, through SSL_OP_IGNORE_UNEXPECTED_EOF set in load, a bare TCP close
    // arrive here as the end of the stream, not as an error.
    if (SSL_get_error(ssl_, result) == SSL_ERROR_ZERO_RETURN) return 0;
    return std::unexpected(fail(result));
  }

  std::expected<void, std::string> write_all(std::string_view bytes) override {
    if (!failure_.empty()) return std::unexpected(failure_);
    while (!bytes.empty()) {
      ERR_clear_error();
      errno = 0;
      std::size_t written = 0;
      const int result = SSL_write_ex(ssl_, bytes.data(), bytes.size(), &written);
      if (result != 1) return std::unexpected(fail(result));
      bytes.remove_prefix(written);
    }
    return {};
  }

 private:
  // After a fatal error the session is unusable; later calls report that
  // first error (a failed handshake, say) rather than a vaguer follow-up.
  std::string fail(int result) {
    // Read before ssl_failure_text, which empties the error queue that SSL_get_error looks at.
    const int kind = SSL_get_error(ssl_, result);
    std::string text = ssl_failure_text(ssl_, result);
    if (kind == SSL_ERROR_SSL || kind == SSL_ERROR_SYSCALL) failure_ = text;
    return text;
  }

  SSL* ssl_;
  std::string failure_;
};

}  // namespace

std::string tls_error_text() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return {};
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

void TlsServer::CtxFree::operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }

std::expected<TlsServer, std::string> TlsServer::load(const std::string& cert_path,
                                                      const std::string& key_path) {
  auto cert_text = read_utf8_file(cert_path);
  if (!cert_text)
    return std::unexpected("Could not read Lirn local proxy certificate: " + cert_text.error());
  const auto chain = read_pem_blocks(*cert_text, "CERTIFICATE");
  if (chain.empty())
    return std::unexpected("Lirn local proxy certificate file did not contain a certificate.");

  auto key_text = read_utf8_file(key_path);
  if (!key_text)
    return std::unexpected("Could not read Lirn local proxy private key: " + key_text.error());
  std::optional<std::pair<std::string, PrivateKeyKind>> key;
  // Labels are tried in this order, not in file order, and a block whose bytes
  // classify_private_key_der does not recognise is passed over, so a later one can still be used.
  for (const char* label : {"PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE KEY"}) {
    for (auto& block : read_pem_blocks(*key_text, label)) {
      if (auto kind = classify_private_key_der(block)) {
        key.emplace(std::move(block), *kind);
        break;
      }
    }
    if (key) break;
  }
  if (!key)
    return std::unexpected("Lirn local proxy key file did not contain a supported private key.");

  const auto fail = [] {
    return std::unexpected("Could not configure Lirn local proxy TLS: " + tls_error_text());
  };
  // Drops errors left by earlier calls on this thread, so that fail reports one from this set-up.
  ERR_clear_error();
  TlsServer server(SSL_CTX_new(TLS_server_method()));
  if (!server.ctx_) return fail();
  SSL_CTX* ctx = server.ctx_.get();
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) != 1) {
    return fail();
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  // A client that closes its TCP stream without close_notify ends the
  // stream, as on a plain connection.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const unsigned char* p = der_bytes(chain[i]);
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(chain[i].size()));
    if (!cert) return fail();
    // The first block in the file must be the server's own certificate; the rest are sent as its
    // chain. SSL_CTX_add0_chain_cert takes over the caller's reference only on success, so a
    // failed chain certificate is freed here and an accepted one is not.
    const int ok = i == 0 ? SSL_CTX_use_certificate(ctx, cert) : SSL_CTX_add0_chain_cert(ctx, cert);
    if (i == 0) X509_free(cert);  // use_certificate takes its own reference
    if (ok != 1) {
      if (i != 0) X509_free(cert);
      return fail();
    }
  }
  EVP_PKEY* pkey = decode_private_key(key->first, key->second);
  if (!pkey) return fail();
  const int used = SSL_CTX_use_PrivateKey(ctx, pkey);
  EVP_PKEY_free(pkey);
  if (used != 1 || SSL_CTX_check_private_key(ctx) != 1) return fail();
  return server;
}

// SSL_new takes its own reference to the context, so a stream may outlive this TlsServer, but fd
// must stay open for as long as the stream is used.
std::expected<std::unique_ptr<Stream>, std::string> TlsServer::start(int fd) const {
  ERR_clear_error();
  SSL* ssl = SSL_new(ctx_.get());
  if (!ssl) return std::unexpected("Could not start TLS connection: " + tls_error_text());
  if (SSL_set_fd(ssl, fd) != 1) {
    SSL_free(ssl);
    return std::unexpected("Could not start TLS connection: " + tls_error_text());
  }
  SSL_set_accept_state(ssl);
  return std::make_unique<TlsStream>(ssl);
}

}  // namespace lirn::local_proxy
