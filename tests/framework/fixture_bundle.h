/*
 * Compresses the given files in memory, reads the configuration texts and exposes both through the
 * public `bundle`. The private members own the bytes that the asset pointers and capability views
 * refer to, so the object must stay in place while `bundle` is in use.
 */
#pragma once
// A small embedded bundle built at test time: real Brotli streams and the
// real app-config files of the repository.

#include <brotli/encode.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "framework/embedded_bundle.h"
#include "support/temp_dir.h"

namespace lirn::test {

class FixtureBundle {
 public:
  // `files`: key -> content, keys sorted by the caller or not; sorted here.
  explicit FixtureBundle(std::vector<std::pair<std::string, std::string>> files) {
    std::sort(files.begin(), files.end());
    for (auto& [key, content] : files) {
      // `size` goes in as the capacity of `out` and comes back as the number of bytes written, to
      // which the string is then cut.
      std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
      size_t size = out.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                            reinterpret_cast<const uint8_t*>(content.data()), &size,
                            reinterpret_cast<uint8_t*>(out.data()));
      out.resize(size);
      keys_.push_back(key);
      compressed_.push_back(std::move(out));
      // The pointer is taken after the move into the deque, because a short string keeps its bytes
      // inside the object itself.
      assets_.push_back({keys_.back(),
                         reinterpret_cast<const unsigned char*>(compressed_.back().data()),
                         compressed_.back().size(), content.size()});
    }
    std::string root = LIRN_SOURCE_DIR "/app-config/";
    config_ = read_file(root + "app.json");
    permissions_ = read_file(root + "permissions.json");
    for (const char* name :
         {"main-window.json", "main-window-controls.json", "print-windows.json"}) {
      capability_texts_.push_back(read_file(root + "capabilities/" + name));
    }
    for (const auto& t : capability_texts_) capabilities_.push_back(t);
    bundle.assets = assets_;
    bundle.file_hashes = file_hashes_;
    bundle.page_hashes = page_hashes_;
    bundle.app_config_json = config_;
    bundle.permissions_json = permissions_;
    bundle.capabilities_json = capabilities_;
  }

  framework::EmbeddedBundle bundle;

 private:
  // push_back on a deque leaves earlier elements where they are; a growing vector would move the
  // strings and break pointers into them.
  std::deque<std::string> keys_, compressed_, capability_texts_;
  std::vector<framework::EmbeddedAsset> assets_;
  std::vector<std::string_view> file_hashes_{"'sha256-file1='", "'sha256-file2='"};
  std::vector<framework::PageScriptHash> page_hashes_{{"/index.html", "'sha256-inline1='"},
                                                      {"/other.html", "'sha256-other='"}};
  std::string config_, permissions_;
  std::vector<std::string_view> capabilities_;
};

}  // namespace lirn::test
