#pragma once

#include <string_view>

namespace lirn::bridge::http {

// Whether a decoded front-end asset path may be looked up: no empty path, no
// leading "/" or "\", no empty, "." or ".." piece between "/" or "\", no ":"
// and no NUL anywhere.
bool check_asset_path(std::string_view path);

}  // namespace lirn::bridge::http
