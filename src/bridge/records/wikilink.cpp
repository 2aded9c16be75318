/*
 * Derives two names from wiki-link text: a comparison key and the file name of a new note. Both
 * start from the trimmed text after its last "/", then part ways: the key folds case and drops a
 * Markdown suffix, while the file name keeps case and makes sure of one.
 */
#include "bridge/records/wikilink.h"

#include <array>

#include "common/file_kinds.h"

namespace lirn::bridge {
namespace {

bool is_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view after_last_slash(std::string_view text) {
  const std::size_t slash = text.rfind('/');
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

// Length of the UTF-8 sequence led by `lead` (1 for stray bytes), so that one
// non-ASCII character becomes one "-".
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  return 1;
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
  while (!text.empty() && is_space(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && is_space(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::string wikilink_key(std::string_view text) {
  std::string key(after_last_slash(trim_whitespace(text)));
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // At most one suffix goes: "a.mdown.markdown" becomes "a.mdown", and without the break the next
  // round would cut it to "a".
  for (std::string_view suffix : std::array<std::string_view, 3>{".md", ".markdown", ".mdown"}) {
    if (key.ends_with(suffix)) {
      key.resize(key.size() - suffix.size());
      break;
    }
  }
  return key;
}

std::string wikilink_note_name(std::string_view target) {
  const std::string_view segment = after_last_slash(trim_whitespace(target));
  std::string name;
  for (std::size_t i = 0; i < segment.size();) {
    const auto c = static_cast<unsigned char>(segment[i]);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == ' ' || c == '-' || c == '.' || c == '_';
    if (keep) {
      name += static_cast<char>(c);
      ++i;
    } else {
      name += '-';
      const std::size_t n = c < 0x80 ? 1 : utf8_length(c);
      // The clamp keeps a sequence cut off at the end of the segment from moving i past it.
      i += std::min(n, segment.size() - i);
    }
  }
  // Dots go before the second trim, so ".. foo" gives "foo", and ".." leaves nothing and becomes
  // "Untitled".
  std::string_view rest = name;
  while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  std::string result(trim_whitespace(rest));
  if (result.empty()) result = "Untitled";
  // A name of another kind also gets the suffix, so "photo.png" becomes "photo.png.md".
  const FileKind* entry = file_kind_for_path(result);
  if (entry == nullptr || entry->kind != "markdown") result += ".md";
  return result;
}

}  // namespace lirn::bridge
