/*
 * Answers asset requests from the compiled-in table. A path must pass the check before it is
 * looked up with a leading slash, so "index.html" is read as "/index.html"; its content type comes
 * from the path.
 */
#include "desktop/embedded_asset_source.h"

#include <string>

#include "bridge/http/asset_path.h"

namespace lirn::desktop {

std::optional<bridge::http::StaticAsset> EmbeddedAssetSource::get_asset(
    std::string_view path) const {
  if (!bridge::http::check_asset_path(path)) return std::nullopt;
  auto bytes = table_.read("/" + std::string(path));
  if (!bytes) return std::nullopt;
  return bridge::http::StaticAsset{std::move(*bytes),
                                   std::string(bridge::http::content_type_for_path(path))};
}

}  // namespace lirn::desktop
