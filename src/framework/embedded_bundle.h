#pragma once
// The compiled-in front end and configuration, generated at build time by
// cmake/EmbedAssets.cmake from web/dist/ and app-config/.

#include <cstddef>
#include <span>
#include <string_view>

namespace lirn::framework {

struct EmbeddedAsset {
  std::string_view key;         // "/index.html", "/assets/index-abc.js", ...
  const unsigned char* brotli;  // one Brotli stream
  std::size_t brotli_size;
  std::size_t size;  // uncompressed
};

// A CSP source ("'sha256-…'") for the inline scripts of one page.
struct PageScriptHash {
  std::string_view page;
  std::string_view source;
};

struct EmbeddedBundle {
  std::span<const EmbeddedAsset> assets;          // sorted by key
  std::span<const std::string_view> file_hashes;  // "'sha256-…'" per script file
  std::span<const PageScriptHash> page_hashes;
  std::string_view app_config_json;                     // app-config/app.json
  std::string_view permissions_json;                    // app-config/permissions.json
  std::span<const std::string_view> capabilities_json;  // app-config/capabilities/*.json
};

// The generated bundle registers itself at static-initialisation time; this
// answers it, or a small built-in placeholder bundle when none is linked in.
const EmbeddedBundle& app_bundle();
void register_app_bundle(const EmbeddedBundle* bundle);

}  // namespace lirn::framework
