#pragma once

#include <string>
#include <string_view>

namespace lirn {

// Escape & < > " ' for text and attribute values of markup; & goes first, so
// an entity already in the text is escaped too ("&lt;" -> "&amp;lt;").
// The two differ only in the apostrophe: "&#39;" in HTML pages, "&apos;" in
// XML files.
std::string escape_html(std::string_view text);
std::string escape_xml(std::string_view text);

}  // namespace lirn
