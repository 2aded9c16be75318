#pragma once
// Test material for the updater: minisign keys and signatures made with
// OpenSSL, gzip-compressed tar archives, and a loopback HTTPS server with a
// CA generated for the test run.

#include <openssl/evp.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lirn::test {

// ---- minisign -------------------------------------------------------------

struct TestSigner {
  EVP_PKEY* key = nullptr;
  std::array<std::uint8_t, 8> key_id{};

  explicit TestSigner(std::uint8_t id_seed = 1);
  ~TestSigner();
  TestSigner(const TestSigner&) = delete;

  std::array<std::uint8_t, 32> public_key() const;
  // The key file's two lines.
  std::string public_key_file() const;
  // Base64 of the key file, as the configuration holds it.
  std::string configured_public_key() const;
  std::array<std::uint8_t, 64> sign_raw(const std::vector<std::uint8_t>& message) const;
  // The signature file's four lines for `data`.
  std::string signature_file(
      const std::string& data, bool prehashed = true,
      const std::string& trusted_comment = "timestamp:1765800000\tfile:update.tar.gz") const;
};

// ---- archives -------------------------------------------------------------

struct TarEntry {
  TarEntry(std::string name_, std::string content_ = "", char type_ = '0', unsigned mode_ = 0644,
           std::string link_ = "")
      : name(std::move(name_)),
        content(std::move(content_)),
        type(type_),
        mode(mode_),
        link(std::move(link_)) {}
  std::string name;
  std::string content;
  char type = '0';  // '0' file, '5' folder, '2' symbolic link
  unsigned mode = 0644;
  std::string link;  // for links
};

std::string tar_bytes(const std::vector<TarEntry>& entries);
std::string gzip_bytes(const std::string& data);
inline std::string tar_gz(const std::vector<TarEntry>& entries) {
  return gzip_bytes(tar_bytes(entries));
}

// ---- HTTPS ----------------------------------------------------------------

// A CA and a server certificate for 127.0.0.1 and localhost, made with the
// openssl program in a fresh folder.
struct TestCertificates {
  std::filesystem::path ca_file, cert_file, key_file;
  static TestCertificates make(const std::filesystem::path& folder);
};

struct TestResponse {
  TestResponse(int status_ = 200, std::string body_ = "",
               std::map<std::string, std::string> headers_ = {})
      : status(status_), body(std::move(body_)), headers(std::move(headers_)) {}
  int status = 200;
  std::string body;
  std::map<std::string, std::string> headers;
  // Announce this length but send only `body` and close (a cut download).
  std::optional<std::size_t> announced_length;
};

// Serves HTTP/1.1 over TLS on a loopback address (127.0.0.1 by default), one connection at a time,
// until destroyed.
class TestHttpsServer {
 public:
  explicit TestHttpsServer(const TestCertificates& certs, const std::string& address = "127.0.0.1");
  ~TestHttpsServer();

  void route(const std::string& path, TestResponse response);
  std::string url(const std::string& path) const;
  int requests() const { return requests_.load(); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::atomic<int> requests_{0};
};

}  // namespace lirn::test
