#pragma once

// The line a search hit shows: the body line holding the most of the
// search's terms, as text a reader sees (Markdown syntax removed, wiki links
// as their text), cut to about 160 characters around the first term.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lirn::workspace_index {

// One Markdown line as text: block markers (headings, quotes, list items,
// task boxes), emphasis, code marks, links and images (their text), wiki
// links (their alias, else their target), HTML tags and escapes removed.
// Empty for a line that shows no text (a code fence, a rule, a table rule).
std::string plain_line(std::string_view line);

// The snippet of `body` for terms already lower-cased, the first `own` of
// them the query's own (the rest near variants); none when no line holds
// any of them.
std::optional<std::string> make_snippet(std::string_view body,
                                        const std::vector<std::string>& lowered_terms,
                                        std::size_t own);

}  // namespace lirn::workspace_index
