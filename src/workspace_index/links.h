#pragma once

// Wiki links between the documents of a workspace: extraction from a body,
// the link key, and the backlinks query.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "workspace_index/errors.h"
#include "workspace_index/sqlite_connection.h"

namespace lirn::workspace_index {

inline constexpr std::size_t kMaxLinksPerDocument = 2000;
inline constexpr std::size_t kMaxLinkLineChars = 500;

struct ExtractedLink {
  std::string target_key;
  std::string line_text;
  std::uint64_t line_no = 0;
};

struct Backlink {
  std::string sourceFile;
  std::string sourceLine;
  bool operator==(const Backlink&) const = default;
};

// The trimmed text of a line as a link on it shows it, cut to 500 characters.
std::string link_line_text(std::string_view line);
// That text of the body's line `line_no` (from 1); empty past the last line.
std::string body_line_text(std::string_view body, std::uint64_t line_no);

// The [[target|alias]] links of a body, in body order, at most 2000.
std::vector<ExtractedLink> extract_wikilinks(std::string_view body);

// The file name of a relative path without its last extension
// ("notes/Plan.final.md" -> "Plan.final", ".hidden" stays).
std::string_view note_stem(std::string_view rel_path);
// The trimmed, lower-cased stem: what links to this note carry as their key.
std::string note_key(std::string_view rel_path);

// The lines of other documents that link to the note at `rel_path`, ordered
// by linking document, then line.
std::expected<std::vector<Backlink>, IndexError> query_backlinks(Connection& conn,
                                                                 std::string_view root,
                                                                 std::string_view rel_path,
                                                                 std::uint64_t limit);

}  // namespace lirn::workspace_index
