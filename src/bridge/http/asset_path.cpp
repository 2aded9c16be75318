#include "bridge/http/asset_path.h"

namespace lirn::bridge::http {

bool check_asset_path(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  // A NUL would end the name early for the file system while the checks saw
  // the whole text.
  if (path.find(':') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
    return false;
  }
  std::size_t start = 0;
  while (true) {
    std::size_t end = path.find_first_of("/\\", start);
    std::string_view piece =
        path.substr(start, end == std::string_view::npos ? path.npos : end - start);
    if (piece.empty() || piece == "." || piece == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace lirn::bridge::http
