#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lirn::crypto {

inline constexpr std::size_t kSha256Size = 32;
using Sha256Digest = std::array<std::uint8_t, kSha256Size>;

// SHA-256 of the bytes. Cannot fail.
Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);

// SHA-256 as 64 lower-case hexadecimal digits: the content hash of a
// document's UTF-8 text, and the name of a workspace's index file.
std::string sha256_hex(std::string_view bytes);

// SHA-256 of bytes given in pieces: the same digest as sha256() of them
// joined.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(Sha256Stream&& other) noexcept;
  Sha256Stream& operator=(Sha256Stream&& other) noexcept;
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(std::string_view bytes);
  // The digest of everything given, as sha256_hex writes it; starts over.
  std::string finish_hex();

 private:
  struct Context;
  Context* context_;
};

}  // namespace lirn::crypto
