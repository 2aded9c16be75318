#pragma once

// Pure text rules of wiki links.

#include <string>
#include <string_view>

namespace lirn::bridge {

// The key under which a link target and a note's file name are compared:
// trimmed, the part after the last "/", ASCII lower case, one trailing
// ".md", ".markdown" or ".mdown" removed.
std::string wikilink_key(std::string_view text);

// The file name of a new note for a wiki-link target: the last "/" segment,
// characters outside [A-Za-z0-9 ._-] as "-", leading dots dropped, trimmed,
// "Untitled" when empty, ".md" appended unless it already names Markdown.
std::string wikilink_note_name(std::string_view target);

// `text` without leading and trailing white space.
std::string_view trim_whitespace(std::string_view text);

}  // namespace lirn::bridge
