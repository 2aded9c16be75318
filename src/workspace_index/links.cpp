/*
 * Extracts [[target]] links from a text body and, for a document path, reads back from the index
 * the lines that link to it. The two directions meet in one key: link target and file stem are
 * trimmed and lower-cased alike, so plain equality in the links table is a match. Extraction and
 * body_line_text must split lines the same way, counting from 1, because a backlink's text is
 * found again by its line number.
 */
#include "workspace_index/links.h"

#include <algorithm>
#include <limits>

#include "workspace_index/unicode.h"

namespace lirn::workspace_index {

std::vector<ExtractedLink> extract_wikilinks(std::string_view body) {
  std::vector<ExtractedLink> links;
  std::uint64_t line_no = 0;
  std::size_t start = 0;
  while (start < body.size()) {
    if (links.size() >= kMaxLinksPerDocument) break;
    std::size_t end = body.find('\n', start);
    std::string_view line =
        body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // A final newline opens no further line: for "a\n" start becomes 2, the body's size, and the
    // loop ends with one line counted.
    start = end == std::string_view::npos ? body.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++line_no;

    std::vector<std::string> keys_on_line;
    std::string trimmed_line;
    bool have_line_text = false;
    std::size_t scan = 0;
    for (;;) {
      std::size_t open = line.find("[[", scan);
      if (open == std::string_view::npos) break;
      std::size_t close = line.find("]]", open + 2);
      if (close == std::string_view::npos) break;
      std::string_view inner = line.substr(open + 2, close - open - 2);
      if (auto bar = inner.find('|'); bar != std::string_view::npos) inner = inner.substr(0, bar);
      std::string key = to_lower_text(trim_unicode(inner));
      scan = close + 2;
      // A line gives one link per key, so [[Plan]] and [[plan|x]] together count once. A key with
      // a bracket in it, as from "[[a [[b]]", is dropped, and scan already stands past the closing
      // pair.
      if (key.empty() || key.find('[') != std::string::npos ||
          std::find(keys_on_line.begin(), keys_on_line.end(), key) != keys_on_line.end()) {
        continue;
      }
      keys_on_line.push_back(key);
      if (!have_line_text) {
        trimmed_line = link_line_text(line);
        have_line_text = true;
      }
      links.push_back({std::move(key), trimmed_line, line_no});
      if (links.size() >= kMaxLinksPerDocument) return links;
    }
  }
  return links;
}

std::string_view note_stem(std::string_view rel_path) {
  std::string_view name = rel_path;
  // The folder part goes first, so a dot in a folder name is not taken for an extension:
  // "v1.2/Plan" gives "Plan".
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) return name.substr(0, dot);
  return name;
}

std::string note_key(std::string_view rel_path) {
  return to_lower_text(trim_unicode(note_stem(rel_path)));
}

std::string link_line_text(std::string_view line) {
  return std::string(first_scalars(trim_unicode(line), kMaxLinkLineChars));
}

std::string body_line_text(std::string_view body, std::uint64_t line_no) {
  std::size_t start = 0;
  for (std::uint64_t n = 1; n < line_no; ++n) {
    std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
  // After a final newline start may equal body.size(), which find and substr accept, and the line
  // is empty.
  std::size_t end = body.find('\n', start);
  std::string_view line =
      body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return link_line_text(line);
}

std::expected<std::vector<Backlink>, IndexError> query_backlinks(Connection& conn,
                                                                 std::string_view root,
                                                                 std::string_view rel_path,
                                                                 std::uint64_t limit) {
  // The line's text is read back from the linking document's body, which the
  // link came from: the index keeps each line once, not once per link.
  auto stmt = conn.cached(
      "SELECT d.rel_path, l.source_id, l.line_no\n"
      "         FROM links l JOIN documents d ON d.id = l.source_id\n"
      "         WHERE l.target_key = ?1 AND d.rel_path <> ?2\n"
      "         ORDER BY l.source_id, l.line_no\n"
      "         LIMIT ?3");
  if (!stmt) return std::unexpected(IndexError::sqlite(stmt.error()));
  // SQLite takes a signed limit and reads a negative one as no limit, which a plain cast of a huge
  // value would produce.
  const auto bound = static_cast<std::int64_t>(std::min<std::uint64_t>(
      limit, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
  stmt->bind(1, note_key(rel_path)).bind(2, rel_path).bind(3, bound);
  std::vector<Backlink> out;
  std::int64_t body_of = 0;
  std::string body;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(IndexError::sqlite(row.error()));
    if (!*row) break;
    std::string source(root);
    source += '/';
    source += stmt->column_text_view(0);
    const std::int64_t id = stmt->column_int(1);
    // Rows come ordered by source_id, so a body is loaded once for its run of lines. The
    // out.empty() test forces the load for the first row even if its id equals the initial 0.
    if (out.empty() || id != body_of) {
      auto sel = conn.cached("SELECT body FROM docs_fts WHERE rowid = ?1");
      if (!sel) return std::unexpected(IndexError::sqlite(sel.error()));
      sel->bind(1, id);
      auto found = sel->step();
      if (!found) return std::unexpected(IndexError::sqlite(found.error()));
      // A link whose body row is missing still yields a backlink, with empty text.
      body = *found ? sel->column_text(0) : std::string();
      body_of = id;
    }
    out.push_back(
        {std::move(source), body_line_text(body, static_cast<std::uint64_t>(stmt->column_int(2)))});
  }
  return out;
}

}  // namespace lirn::workspace_index
