/*
 * Builds an escaped copy of a text in a single pass, with one loop for HTML and XML that takes the
 * apostrophe's entity from its caller.
 */
#include "common/markup_escape.h"

namespace lirn {

namespace {

std::string escape_markup(std::string_view text, std::string_view apostrophe) {
  std::string out;
  // Only a lower bound, as each escape is longer than its character.
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += apostrophe;
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

}  // namespace

std::string escape_html(std::string_view text) { return escape_markup(text, "&#39;"); }

std::string escape_xml(std::string_view text) { return escape_markup(text, "&apos;"); }

}  // namespace lirn
