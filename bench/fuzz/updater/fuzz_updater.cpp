// AFL++ target for what the updater reads from its endpoint and its
// configuration. The first input byte picks the reader, the rest is its text:
//   0 the update manifest     1 a minisign key file   2 the configured key
//   3 a minisign signature    4 release versions, one per line
//   5 Base64
// Built and run by scripts/fuzz.

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/updater/manifest.h"
#include "framework/updater/minisign.h"
#include "framework/updater/version.h"
#include "fuzz_target.h"

namespace {

namespace updater = lirn::framework::updater;

using lirn::fuzz::require;

// The key the signature seeds were made with (bench/fuzz/updater/seeds), and
// the bytes they sign.
constexpr std::string_view kSeedKeyFile =
    "untrusted comment: minisign public key 5F1A2C4B6D8E3F90\n"
    "RWSQP45tSywaXwOhB7/zzhC+HXDdGOdLwJln5NYwm6UNXx3chmQSVTG4\n";
constexpr std::string_view kSignedText = "lirn update\n";

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void run_signature(std::string_view text) {
  auto signature = updater::parse_minisign_signature(text);
  if (!signature) {
    require(signature.error().kind == updater::VerifyError::Kind::malformed_signature);
    return;
  }
  // Written out again, the signature reads the same.
  std::vector<std::uint8_t> line = {'E',
                                    signature->prehashed ? std::uint8_t{'D'} : std::uint8_t{'d'}};
  line.insert(line.end(), signature->key_id.begin(), signature->key_id.end());
  line.insert(line.end(), signature->signature.begin(), signature->signature.end());
  const std::string file = "untrusted comment: signature\n" + updater::base64_encode(line) +
                           "\ntrusted comment: " + signature->trusted_comment + "\n" +
                           updater::base64_encode(signature->global_signature) + "\n";
  auto again = updater::parse_minisign_signature(file);
  require(again && again->prehashed == signature->prehashed && again->key_id == signature->key_id &&
          again->signature == signature->signature &&
          again->trusted_comment == signature->trusted_comment &&
          again->global_signature == signature->global_signature);

  static const auto key = updater::parse_minisign_public_key(kSeedKeyFile);
  require(key.has_value());
  auto verified = updater::verify_minisign(*key, *signature, bytes_of(kSignedText));
  if (!verified) {
    require(verified.error().kind == updater::VerifyError::Kind::wrong_key ||
            verified.error().kind == updater::VerifyError::Kind::bad_signature);
    require((verified.error().kind == updater::VerifyError::Kind::wrong_key) ==
            (signature->key_id != key->key_id));
  }
}

void run_versions(std::string_view text) {
  std::vector<updater::ReleaseVersion> versions;
  while (versions.size() < 3) {
    const auto newline = text.find('\n');
    if (auto v = updater::parse_release_version(text.substr(0, newline))) {
      // Its text (less a "v" and build metadata) is the same version.
      auto again = updater::parse_release_version(v->text());
      require(again && updater::compare(*again, *v) == 0 && again->text() == v->text());
      versions.push_back(*v);
    }
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  // Precedence is a total order.
  for (const auto& a : versions) {
    require(updater::compare(a, a) == 0);
    for (const auto& b : versions) {
      require((updater::compare(a, b) < 0) == (updater::compare(b, a) > 0));
      for (const auto& c : versions) {
        if (updater::compare(a, b) <= 0 && updater::compare(b, c) <= 0)
          require(updater::compare(a, c) <= 0);
      }
    }
  }
}

void run_manifest(std::string_view text) {
  for (std::string_view target : {updater::updater_target(), std::string_view("linux-aarch64")}) {
    auto manifest = updater::parse_update_manifest(text, target);
    if (!manifest) continue;
    auto version = updater::parse_release_version(manifest->version_text);
    require(version && updater::compare(*version, manifest->version) == 0);
    if (manifest->platform) {
      require(manifest->platform->url.starts_with("https://"));
      (void)updater::parse_minisign_signature(manifest->platform->signature);
    }
  }
}

}  // namespace

void lirn::fuzz::run_one(std::string_view input) {
  if (input.empty()) return;
  const auto kind = static_cast<unsigned char>(input[0]) % 6;
  input.remove_prefix(1);
  switch (kind) {
    case 0:
      return run_manifest(input);
    case 1:
    case 2: {
      auto key = kind == 1 ? updater::parse_minisign_public_key(input)
                           : updater::decode_configured_public_key(input);
      if (!key) require(key.error().kind == updater::VerifyError::Kind::malformed_key);
      return;
    }
    case 3:
      return run_signature(input);
    case 4:
      return run_versions(input);
    default: {
      // Strict Base64: a text that decodes is the one text of its bytes.
      auto decoded = updater::base64_decode(input);
      if (!decoded) return;
      const std::string text = updater::base64_encode(*decoded);
      constexpr std::string_view kSpace = " \t\r\n";
      const auto first = input.find_first_not_of(kSpace);
      const std::string_view trimmed =
          first == std::string_view::npos
              ? std::string_view()
              : input.substr(first, input.find_last_not_of(kSpace) + 1 - first);
      require(trimmed == text);
      return;
    }
  }
}
