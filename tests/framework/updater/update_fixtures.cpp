/*
 * Supplies what the updater tests need without outside services: Ed25519 keys with minisign-style
 * files, tar and gzip bytes built in memory, a throwaway CA with a server certificate, and a small
 * HTTPS server. The server runs on its own thread, handles one connection at a time and answers
 * from a table of routes that the test may change while it runs. The certificates must exist
 * before a server is built, because its constructor loads them.
 */
#include "framework/updater/update_fixtures.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "framework/updater/minisign.h"

namespace lirn::test {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;

// ---- minisign -------------------------------------------------------------

TestSigner::TestSigner(std::uint8_t id_seed) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  EVP_PKEY_keygen_init(ctx);
  EVP_PKEY_keygen(ctx, &key);
  EVP_PKEY_CTX_free(ctx);
  // Each byte is the seed times 17 plus its index, cut to eight bits: seed 1 gives 17, 18, 19 and
  // so on. Equal seeds give equal ids although the keys differ.
  for (std::size_t i = 0; i < key_id.size(); ++i)
    key_id[i] = static_cast<std::uint8_t>(id_seed * 17 + i);
}

TestSigner::~TestSigner() { EVP_PKEY_free(key); }

std::array<std::uint8_t, 32> TestSigner::public_key() const {
  std::array<std::uint8_t, 32> out{};
  std::size_t size = out.size();
  EVP_PKEY_get_raw_public_key(key, out.data(), &size);
  return out;
}

std::string TestSigner::public_key_file() const {
  // The decoded line is the tag "Ed", the key id and the 32 key bytes. The tag stays the same
  // whichever signature mode is used later.
  std::vector<std::uint8_t> raw = {'E', 'd'};
  raw.insert(raw.end(), key_id.begin(), key_id.end());
  auto pk = public_key();
  raw.insert(raw.end(), pk.begin(), pk.end());
  return "untrusted comment: minisign public key test\n" + framework::updater::base64_encode(raw) +
         "\n";
}

std::string TestSigner::configured_public_key() const {
  // The whole file is wrapped, comment line and line breaks included, not just the key line.
  std::string file = public_key_file();
  return framework::updater::base64_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
}

std::array<std::uint8_t, 64> TestSigner::sign_raw(const std::vector<std::uint8_t>& message) const {
  std::array<std::uint8_t, 64> sig{};
  std::size_t size = sig.size();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 hashes internally, so no digest is named here, and OpenSSL signs with it only through
  // the one-shot call below.
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
  EVP_DigestSign(ctx, sig.data(), &size, message.data(), message.size());
  EVP_MD_CTX_free(ctx);
  return sig;
}

std::string TestSigner::signature_file(const std::string& data, bool prehashed,
                                       const std::string& trusted_comment) const {
  std::vector<std::uint8_t> message(data.begin(), data.end());
  // In prehashed mode the 64 byte BLAKE2b digest takes the place of the message. The tag on the
  // signature line has to match this choice: 'D' for the digest, 'd' for the plain data.
  if (prehashed) {
    std::vector<std::uint8_t> digest(64);
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_blake2b512(), nullptr);
    message = digest;
  }
  auto sig = sign_raw(message);
  std::vector<std::uint8_t> line = {'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
  line.insert(line.end(), key_id.begin(), key_id.end());
  line.insert(line.end(), sig.begin(), sig.end());
  // The second signature covers the raw bytes of the first followed by the trusted comment, which
  // binds the comment to this one signature.
  std::vector<std::uint8_t> global(sig.begin(), sig.end());
  global.insert(global.end(), trusted_comment.begin(), trusted_comment.end());
  auto global_sig = sign_raw(global);
  using framework::updater::base64_encode;
  return "untrusted comment: signature from minisign secret key\n" + base64_encode(line) +
         "\ntrusted comment: " + trusted_comment + "\n" + base64_encode(global_sig) + "\n";
}

// ---- archives -------------------------------------------------------------

std::string tar_bytes(const std::vector<TarEntry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    // The header starts as all zeros, so unused fields and the ends of short strings need no
    // further work.
    char h[512] = {};
    // Longer names are cut at 100 bytes, which is why a test for them has to add an 'L' entry
    // itself.
    std::strncpy(h, e.name.c_str(), 100);
    std::snprintf(h + 100, 8, "%07o", e.mode);
    std::snprintf(h + 108, 8, "%07o", 0);
    std::snprintf(h + 116, 8, "%07o", 0);
    // Only plain files and long-name entries carry data. Any other type gets size 0 even if
    // content was given, so header and body agree.
    std::size_t size = (e.type == '0' || e.type == 'L') ? e.content.size() : 0;
    // Sizes are eleven octal digits: 2000 becomes 00000003720.
    std::snprintf(h + 124, 12, "%011lo", static_cast<unsigned long>(size));
    std::snprintf(h + 136, 12, "%011o", 0);
    h[156] = e.type;
    std::strncpy(h + 157, e.link.c_str(), 100);
    // The magic contains a zero byte, so it is copied by length. The literal is split because
    // "\000" would be read as one octal escape.
    std::memcpy(h + 257,
                "ustar\0"
                "00",
                8);
    // The checksum is taken with its own field filled with spaces, so this must come after every
    // other field is set.
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    // Six digits and a zero byte fill seven places; the eighth keeps its space, as the format
    // expects.
    std::snprintf(h + 148, 8, "%06o", sum);
    out.append(h, 512);
    if (size) {
      out += e.content;
      // Pads to a full block: 11 bytes get 501 more, and the outer remainder makes a content of
      // exactly 512 get none.
      out.append((512 - size % 512) % 512, '\0');
    }
  }
  // Two zero blocks mark the end of a tar archive.
  out.append(1024, '\0');
  return out;
}

std::string gzip_bytes(const std::string& data) {
  z_stream z{};
  // Window bits of 15 plus 16 ask zlib for a gzip header and trailer instead of its own.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // The buffer is sized for the worst case up front, so one deflate call with Z_FINISH can write
  // everything.
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// ---- HTTPS ----------------------------------------------------------------

TestCertificates TestCertificates::make(const std::filesystem::path& folder) {
  TestCertificates c{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
  std::string f = folder.string();
  std::string script = fmt::format(
      "cd '{0}' && "
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "
      "'/CN=Lirn Test CA' "
      "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign && "
      "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "
      "'/CN=localhost' && "
      "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\nbasicConstraints=CA:FALSE\\n"
      "extendedKeyUsage=serverAuth\\n' > ext.cnf && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
      "-days 2 "
      "-extfile ext.cnf",
      f);
  // The brackets make the redirection cover every command, not just the last.
  std::string command = "(" + script + ") >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("openssl could not make the test certificates");
  return c;
}

// The test thread and the server thread share the routes, so both take the mutex to touch them.
struct TestHttpsServer::Impl {
  net::io_context io;
  ssl::context tls{ssl::context::tls_server};
  net::ip::tcp::acceptor acceptor{io};
  std::mutex mutex;
  std::map<std::string, TestResponse> routes;
  std::thread thread;
  std::atomic<int>* requests = nullptr;

  void accept() {
    acceptor.async_accept([this](beast::error_code ec, net::ip::tcp::socket socket) {
      // Closing the acceptor ends the wait with an error. No new accept is queued then, so the io
      // context runs out of work and the thread ends.
      if (ec) return;
      // serve() blocks until the answer is sent, so the next connection is accepted only
      // afterwards.
      serve(std::move(socket));
      accept();
    });
  }

  void serve(net::ip::tcp::socket socket) {
    beast::ssl_stream<net::ip::tcp::socket> stream(std::move(socket), tls);
    beast::error_code ec;
    stream.handshake(ssl::stream_base::server, ec);
    // A client that rejects the certificate can end up here; the connection is dropped and not
    // counted as a request.
    if (ec) return;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::read(stream, buffer, request, ec);
    if (ec) return;
    ++*requests;
    TestResponse r;
    {
      // The response is copied under the lock, so a slow write does not hold up route(). The
      // target must match a route exactly, query included.
      std::lock_guard lock(mutex);
      auto it = routes.find(std::string(request.target()));
      if (it == routes.end())
        r.status = 404;
      else
        r = it->second;
    }
    // An announced length overrides the true body size, which is how a test fakes a cut download.
    std::string head = fmt::format("HTTP/1.1 {} X\r\nConnection: close\r\nContent-Length: {}\r\n",
                                   r.status, r.announced_length.value_or(r.body.size()));
    for (const auto& [k, v] : r.headers) head += k + ": " + v + "\r\n";
    head += "\r\n";
    net::write(stream, net::buffer(head), ec);
    if (!r.body.empty()) net::write(stream, net::buffer(r.body), ec);
    if (r.announced_length) {
      // Cut: no TLS close, just the socket.
      stream.next_layer().close(ec);
      return;
    }
    stream.shutdown(ec);
  }
};

TestHttpsServer::TestHttpsServer(const TestCertificates& certs, const std::string& address)
    : impl_(std::make_unique<Impl>()) {
  impl_->requests = &requests_;
  impl_->tls.use_certificate_chain_file(certs.cert_file.string());
  impl_->tls.use_private_key_file(certs.key_file.string(), ssl::context::pem);
  // Port 0 lets the system pick a free port, so several servers can run at once; url() reads back
  // the real one.
  net::ip::tcp::endpoint endpoint(net::ip::make_address(address), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // The first accept has to be queued before the thread starts, since run() returns at once when
  // there is no work.
  impl_->accept();
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

TestHttpsServer::~TestHttpsServer() {
  // The close is posted so that it happens on the thread that uses the acceptor. The join then
  // waits for that thread, and only after it may the members be destroyed.
  net::post(impl_->io, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
  });
  impl_->thread.join();
}

void TestHttpsServer::route(const std::string& path, TestResponse response) {
  std::lock_guard lock(impl_->mutex);
  // Replaces an earlier response for the same path and applies from the next request on.
  impl_->routes[path] = std::move(response);
}

std::string TestHttpsServer::url(const std::string& path) const {
  auto local = impl_->acceptor.local_endpoint();
  return fmt::format("https://{}:{}{}", local.address().to_string(), local.port(), path);
}

}  // namespace lirn::test
