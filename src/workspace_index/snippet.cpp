/*
 * Picks the line of a Markdown body that best shows a search's terms and cuts it to snippet
 * length. make_snippet passes each line through plain_line, which removes block markers first and
 * inline markup after, then scores the plain text by the terms it holds. Lines are treated one by
 * one with no memory of the line before, so the text between two code fences is handled like any
 * other.
 */
#include "workspace_index/snippet.h"

#include <algorithm>
#include <cctype>

#include "workspace_index/search.h"
#include "workspace_index/unicode.h"

namespace lirn::workspace_index {
namespace {

// The cast is needed because the ctype functions are undefined for negative values, which a plain
// char can hold for non-ASCII bytes.
bool is_ascii_punct(char c) { return std::ispunct(static_cast<unsigned char>(c)) != 0; }
// Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as word parts, so an
// underscore between accented letters is kept too.
bool is_word(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || static_cast<unsigned char>(c) >= 0x80;
}

// Drops the line's block markers: heading hashes, quote marks, a list
// marker and a task box.
std::string_view strip_block(std::string_view line) {
  line = trim_unicode(line);
  // Quote marks go first because the other markers stand behind them: "> - [x] Ship it" becomes "-
  // [x] Ship it", then "[x] Ship it", then "Ship it".
  for (;;) {
    if (line.starts_with('>')) {
      line = trim_unicode(line.substr(1));
      continue;
    }
    break;
  }
  if (line.starts_with('#')) {
    std::size_t n = line.find_first_not_of('#');
    // n is the number of hashes. Without a blank after them the line is text, so "#tag" keeps its
    // hash.
    if (n != std::string_view::npos && n <= 6 && (line[n] == ' ' || line[n] == '\t'))
      line = trim_unicode(line.substr(n));
    else if (n == std::string_view::npos && line.size() <= 6)
      return {};
  }
  if (line.size() >= 2 && (line[0] == '-' || line[0] == '*' || line[0] == '+') &&
      (line[1] == ' ' || line[1] == '\t')) {
    line = trim_unicode(line.substr(2));
  } else {
    std::size_t n = 0;
    while (n < line.size() && n < 9 && std::isdigit(static_cast<unsigned char>(line[n]))) ++n;
    // For "12. Item" n is 2 and the text starts at n + 2 = 4. "3.14" stays whole, because no blank
    // follows the dot.
    if (n > 0 && n + 1 < line.size() && (line[n] == '.' || line[n] == ')') &&
        (line[n + 1] == ' ' || line[n + 1] == '\t'))
      line = trim_unicode(line.substr(n + 2));
  }
  if (line.size() >= 3 && line[0] == '[' && line[2] == ']' &&
      (line[1] == ' ' || line[1] == 'x' || line[1] == 'X'))
    line = trim_unicode(line.substr(3));
  return line;
}

// A line of nothing but one repeated mark (with spaces): a rule or a fence.
bool is_rule_or_fence(std::string_view line) {
  // The whole line goes, including a language name behind the opening fence.
  if (line.starts_with("```") || line.starts_with("~~~")) return true;
  if (line.size() < 3) return false;
  const char mark = line[0];
  if (mark != '-' && mark != '*' && mark != '_' && mark != '=') return false;
  return line.find_first_not_of(std::string{mark, ' ', '\t'}) == std::string_view::npos;
}

bool is_table_rule(std::string_view line) {
  // Requires a dash, so a row of empty cells such as "| |" is not taken for the rule under a table
  // header.
  return line.find('-') != std::string_view::npos &&
         line.find_first_not_of("|:- \t") == std::string_view::npos;
}

}  // namespace

std::string plain_line(std::string_view raw) {
  std::string_view line = trim_unicode(raw);
  // Must come before strip_block, which would take the first star of "* * *" for a list marker and
  // leave the others as text.
  if (is_rule_or_fence(line) || is_table_rule(line)) return {};
  line = strip_block(line);
  const bool table_row = line.starts_with('|');
  std::string out;
  out.reserve(line.size());
  // Each branch that recognises markup moves i past it and continues; what no branch accepts is
  // copied byte by byte, so an unclosed marker stays visible. The order matters: escapes come
  // before everything they can protect, "[[" before "[", and doubled marks before single ones.
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    const std::string_view rest = line.substr(i);
    if (c == '\\' && i + 1 < line.size() && is_ascii_punct(line[i + 1])) {
      out += line[i + 1];
      i += 2;
      continue;
    }
    if (rest.starts_with("[[")) {
      const std::size_t close = line.find("]]", i + 2);
      if (close != std::string_view::npos) {
        std::string_view inner = line.substr(i + 2, close - i - 2);
        // A label after the bar replaces the target: "[[Plan|the plan]]" gives "the plan".
        if (auto bar = inner.find('|'); bar != std::string_view::npos)
          inner = inner.substr(bar + 1);
        out += trim_unicode(inner);
        i = close + 2;
        continue;
      }
    }
    // An image as a link's text (a badge): its alt text.
    if (rest.starts_with("[![")) {
      const std::size_t alt_end = line.find("](", i + 3);
      const std::size_t image_end =
          alt_end == std::string_view::npos ? alt_end : line.find(')', alt_end + 2);
      // For "[![alt](img)](url)" this checks that the bracket closing right after the image opens
      // the outer target; only then is everything up to the last parenthesis replaced by the alt
      // text.
      if (image_end != std::string_view::npos && line.substr(image_end + 1).starts_with("](")) {
        const std::size_t end = line.find(')', image_end + 3);
        if (end != std::string_view::npos) {
          out += line.substr(i + 3, alt_end - i - 3);
          i = end + 1;
          continue;
        }
      }
    }
    if (c == '[' || rest.starts_with("![")) {
      const std::size_t open = c == '[' ? i : i + 1;
      const std::size_t mid = line.find("](", open);
      const std::size_t end = mid == std::string_view::npos ? mid : line.find(')', mid + 2);
      // Another "[" before mid means that this bracket does not open the link. In "[a] [b](c)" mid
      // is 6 and the next "[" is at 4, so the first bracket is copied and the result is "[a] b".
      // With no further bracket, find returns npos, which is larger than mid.
      if (end != std::string_view::npos && line.find('[', open + 1) > mid) {
        out += line.substr(open + 1, mid - open - 1);
        i = end + 1;
        continue;
      }
    }
    if (c == '<') {
      const std::size_t end = line.find('>', i + 1);
      if (end != std::string_view::npos) {
        const std::string_view inner = line.substr(i + 1, end - i - 1);
        if (inner.starts_with("http://") || inner.starts_with("https://") ||
            inner.starts_with("mailto:")) {
          out += inner;
          i = end + 1;
          continue;
        }
        // Tags, closing tags and comments start with a letter, "/" or "!"; anything else, as in "a
        // < b > c", is kept as text.
        if (!inner.empty() && (std::isalpha(static_cast<unsigned char>(inner[0])) ||
                               inner[0] == '/' || inner[0] == '!')) {
          i = end + 1;
          continue;
        }
      }
    }
    // A single ~ or = is ordinary text, so only the doubled forms are removed.
    if (rest.starts_with("**") || rest.starts_with("__") || rest.starts_with("~~") ||
        rest.starts_with("==")) {
      i += 2;
      continue;
    }
    if (c == '*' || c == '`') {
      ++i;
      continue;
    }
    if (c == '_') {
      // Emphasis, not a name with an underscore inside it.
      const bool inside =
          i > 0 && i + 1 < line.size() && is_word(line[i - 1]) && is_word(line[i + 1]);
      if (!inside) {
        ++i;
        continue;
      }
    }
    if (table_row && c == '|') {
      // A bar becomes a space so that the words of neighbouring cells do not run together; the
      // pass after the loop reduces runs of spaces to one.
      if (!out.empty() && out.back() != ' ') out += ' ';
      ++i;
      continue;
    }
    out += c;
    ++i;
  }
  if (table_row) {
    std::string cells;
    for (char ch : out)
      if (ch != ' ' || (!cells.empty() && cells.back() != ' ')) cells += ch;
    out = std::move(cells);
  }
  return std::string(trim_unicode(out));
}

std::optional<std::string> make_snippet(std::string_view body,
                                        const std::vector<std::string>& lowered_terms,
                                        std::size_t own) {
  // A line is worth its distinct query terms first, near variants after.
  std::vector<std::string_view> terms;
  std::vector<std::size_t> weights;
  std::size_t all = 0;
  for (std::size_t i = 0; i < lowered_terms.size(); ++i) {
    const auto& t = lowered_terms[i];
    if (t.empty() || std::find(terms.begin(), terms.end(), t) != terms.end()) continue;
    terms.push_back(t);
    // An own term outweighs all variants together: a search yields at most 12 terms with 8
    // variants each, and 96 is below 256. The index into lowered_terms is compared with own, since
    // skipped repeats make terms shorter.
    weights.push_back(i < own ? 256 : 1);
    all += weights.back();
  }
  std::optional<std::string> best;
  std::string best_lowered;
  std::size_t best_count = 0;
  for (std::size_t start = 0; start < body.size();) {
    const std::size_t end = body.find('\n', start);
    const std::string_view piece =
        body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? body.size() : end + 1;
    // Terms are looked for in the plain text, so one that occurs only in a link's target does not
    // count.
    std::string plain = plain_line(piece);
    if (plain.empty()) continue;
    std::string lowered = to_lower_text(plain);
    std::size_t count = 0;
    for (std::size_t i = 0; i < terms.size(); ++i)
      if (lowered.find(terms[i]) != std::string::npos) count += weights[i];
    // The first of equally good lines wins, and a line without any term is never chosen.
    if (count <= best_count) continue;
    best_count = count;
    best = std::move(plain);
    best_lowered = std::move(lowered);
    if (count == all) break;
  }
  if (!best) return std::nullopt;
  const std::size_t length = scalar_count(*best);
  if (length <= kSnippetChars) return best;
  // The cut keeps the first term in sight, with some of what leads to it.
  std::size_t first = best_lowered.size();
  // find returns npos for a term this line lacks, and min ignores it.
  for (auto term : terms) first = std::min(first, best_lowered.find(term));
  const std::size_t at = scalar_count(std::string_view(best_lowered).substr(0, first));
  std::size_t from = 0;
  // The window moves only when the term starts after character 140. For a line of 500 characters
  // with the term at 300, from is min(260, 340) = 260; with the term at 480 it is 340, which still
  // fills all 160 characters.
  if (at + 20 > kSnippetChars) from = std::min(at > 40 ? at - 40 : 0, length - kSnippetChars);
  std::string_view text = *best;
  std::size_t skip = 0;
  // Walks whole characters to turn from into a byte offset, so the cut cannot split a UTF-8
  // sequence.
  for (std::size_t n = 0; n < from; ++n) (void)next_scalar(text, skip);
  const std::string_view window = first_scalars(text.substr(skip), kSnippetChars);
  // The ellipses come on top of the 160 characters and mark only the sides where text was cut off.
  std::string out = from > 0 ? "\u2026" : "";
  out += trim_unicode(window);
  if (skip + window.size() < text.size()) out += "\u2026";
  return out;
}

}  // namespace lirn::workspace_index
