#pragma once
// The application context: configuration, identity, the window template, the
// content security policy, the asset table and the permission table. Built
// once at start-up from the embedded bundle and never changed.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/embedded_bundle.h"
#include "framework/permissions.h"
#include "framework/window.h"

namespace lirn::framework {

struct AppIdentity {
  std::string product_name;  // "Lirn"
  std::string version;       // "0.2.10"
  std::string identifier;    // "co.corvath.lirn"
  std::string package_name;  // "lirn-desktop"
  std::string description;
  std::string authors;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

// One CSP directive: name and sources in order.
struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};

// Exact-match lookup over the embedded assets; every lookup decompresses.
class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedAsset> assets) : assets_(assets) {}
  const EmbeddedAsset* find(std::string_view key) const;
  // The decompressed bytes of `key`, or none when absent or corrupt.
  std::optional<std::string> read(std::string_view key) const;
  std::size_t size() const { return assets_.size(); }

 private:
  std::span<const EmbeddedAsset> assets_;
};

struct Context {
  AppIdentity identity;
  std::vector<WindowOptions> windows;  // created at start
  std::vector<CspDirective> csp;
  std::vector<std::string> csp_never_modify;  // directives left untouched ("style-src")
  std::string asset_scope = "**";
  UpdaterSettings updater;
  AssetTable assets{{}};
  std::vector<std::string> file_hashes;                          // CSP sources of the script files
  std::vector<std::pair<std::string, std::string>> page_hashes;  // page key, source
  PermissionTable permissions;

  // The policy text as configured (directives joined by "; ").
  std::string base_csp() const;
  // The policy sent with page `key`: script-src gains the file hashes and
  // the page's inline-script hashes; directives on the never-modify list stay.
  std::string csp_for_page(std::string_view key) const;
};

// Builds the context from the embedded bundle; fails (with a reason) only
// when the embedded configuration is malformed.
std::expected<std::shared_ptr<const Context>, std::string> generated_context(
    const EmbeddedBundle& bundle);

}  // namespace lirn::framework
