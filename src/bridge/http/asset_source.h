#pragma once

// Where the bridge finds the browser edition's files. The desktop program
// answers from its embedded build, the helper program from a directory.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lirn::bridge::http {

// A front-end file: its bytes and content type.
struct StaticAsset {
  std::string bytes;
  std::string content_type;
};

// Relative path ("index.html", "assets/x.js", "lirn-icon.png") to a file, or
// nothing. Implementations are shared by every listener and must be safe to
// call from any thread.
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  virtual std::optional<StaticAsset> get_asset(std::string_view path) const = 0;
};

// Content type by extension, compared exactly in lower case ("X.CSS" is
// octet-stream).
std::string_view content_type_for_path(std::string_view path);

// Serves the files of a directory, read anew at every request. Paths that
// check_asset_path refuses give nothing; so does a path that leads to a
// directory or through a link out of the directory.
class DirectoryAssetSource final : public AssetSource {
 public:
  explicit DirectoryAssetSource(std::filesystem::path root);
  std::optional<StaticAsset> get_asset(std::string_view path) const override;
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// The helper's asset directory: $LIRN_BRIDGE_ASSET_DIR when set, else the
// first candidate that holds index.html: <exe dir>/web, <exe dir>/../share/lirn/web,
// <exe dir>/../web/dist.
std::optional<std::filesystem::path> locate_asset_dir(const std::filesystem::path& program_dir);

}  // namespace lirn::bridge::http
