/*
 * Looks up embedded assets by key, unpacks them, and renders the content security policy as text.
 * A read goes through the lookup, so an unknown key and a failed decompression both end as none.
 * The page policy is the base policy with script hashes appended to script-src.
 */
#include <brotli/decode.h>

#include <algorithm>

#include "framework/context.h"

namespace lirn::framework {

// Binary search: the table must be sorted by key in byte order, or present keys can be missed.
const EmbeddedAsset* AssetTable::find(std::string_view key) const {
  auto it = std::lower_bound(assets_.begin(), assets_.end(), key,
                             [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
  if (it == assets_.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::string> AssetTable::read(std::string_view key) const {
  const EmbeddedAsset* asset = find(key);
  if (!asset) return std::nullopt;
  std::string out(asset->size, '\0');
  // Capacity going in, bytes written coming out, so a stream shorter than the recorded size is
  // refused too.
  size_t decoded = out.size();
  if (BrotliDecoderDecompress(asset->brotli_size, asset->brotli, &decoded,
                              reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != asset->size) {
    return std::nullopt;
  }
  return out;
}

namespace {

std::string join_directive(const CspDirective& d, const std::vector<std::string>* extra) {
  std::string out = d.name;
  for (const auto& s : d.sources) out += " " + s;
  if (extra) {
    for (const auto& s : *extra) out += " " + s;
  }
  return out;
}

}  // namespace

std::string Context::base_csp() const {
  std::string out;
  for (const auto& d : csp) {
    if (!out.empty()) out += "; ";
    out += join_directive(d, nullptr);
  }
  return out;
}

std::string Context::csp_for_page(std::string_view key) const {
  std::vector<std::string> hashes = file_hashes;
  for (const auto& [page, source] : page_hashes) {
    if (page == key) hashes.push_back(source);
  }
  std::string out;
  for (const auto& d : csp) {
    if (!out.empty()) out += "; ";
    bool frozen = std::find(csp_never_modify.begin(), csp_never_modify.end(), d.name) !=
                  csp_never_modify.end();
    // No script-src is created when the policy lacks one.
    out += join_directive(d, d.name == "script-src" && !frozen ? &hashes : nullptr);
  }
  return out;
}

}  // namespace lirn::framework
