#pragma once

// The bridge's view of the front end compiled into this program.

#include <optional>
#include <string_view>

#include "bridge/http/asset_source.h"
#include "framework/context.h"

namespace lirn::desktop {

// Looks a relative path ("index.html", "assets/x.js") up in the embedded
// table. No fallback to index.html: the bridge's routes decide what a miss
// means. The table only points at static data, so copies are cheap and safe
// from any thread.
class EmbeddedAssetSource final : public bridge::http::AssetSource {
 public:
  explicit EmbeddedAssetSource(framework::AssetTable table) : table_(table) {}
  std::optional<bridge::http::StaticAsset> get_asset(std::string_view path) const override;

 private:
  framework::AssetTable table_;
};

}  // namespace lirn::desktop
