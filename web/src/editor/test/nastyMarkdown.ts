// Test helper: seeded random Markdown made of the pieces readers disagree
// on (emphasis and strikethrough runs, bare links, nested and lazy lists, tabs, CRLF, escapes, entities,
// links with titles, code spans, setext headings, tables with escaped
// pipes, ragged rows and near-miss delimiter rows), for differential tests
// of two readers.

export function seeded(seed: number): () => number {
  let s = seed >>> 0 || 1;
  return () => {
    s ^= s << 13;
    s ^= s >>> 17;
    s ^= s << 5;
    return (s >>> 0) / 4294967296;
  };
}

const WORDS = ["a", "foo", "bar", "word", "x1", "b_c", "snake_case", "it's", "(p)", "end.", "é", "日本", "2*3", "a-b"];
const INLINE = [
  "*",
  "**",
  "***",
  "_",
  "__",
  "___",
  " *",
  "* ",
  " _",
  "_ ",
  "\\*",
  "\\_",
  "\\\\",
  "\\[",
  "\\]",
  "\\`",
  "\\",
  "`",
  "``",
  " `` ` `` ",
  "`a`",
  "`` a`b ``",
  "` `",
  "`  `",
  "[",
  "]",
  "[x](y)",
  "[a *b*](http://c)",
  "[t](u 'q')",
  '[t](u "q \\" r")',
  "[t](u (p))",
  "[t](a(b)c)",
  "[t](a\\)b)",
  "[t]( u )",
  "[t]()",
  "[t](<u v>)",
  "![i](s)",
  '![*e* `c`](s "t")',
  "![a ![b](c)](d)",
  "[a [b](c) d](e)",
  "[a](b [c](d)",
  "[[w]]",
  "[^n]",
  "[x][y]",
  "[x][]",
  "&amp;",
  "&copy;",
  "&#35;",
  "&bogus;",
  "R&D",
  " & ",
  "&",
  " @name",
  "a@",
  "a < b",
  "<",
  "x<y",
  "<b>",
  "<http://a.b>",
  "www.x.com",
  "https://e.org/p",
  " http://a.com.",
  " (https://b.org/x)",
  " www.c.io/p?q=1&r=2#s",
  " http://d.com/e_f",
  " https://x.y/z_",
  " http://a",
  " www.b",
  " http://e.com/(f)",
  "x.http://a.com",
  " http://g.h:80/i,j!",
  " HTTP://k.l",
  "a@b.co",
  "$x$",
  "$5",
  "~s~",
  "~~d~~",
  "~",
  "~~",
  "~~~",
  " ~",
  "~ ",
  "\\~",
  "*~",
  "~*",
  "|",
  "\\|",
  "  \n",
  "\\\n",
  " \n",
  "\n",
  "\n   ",
  "\t",
  "#",
  " #",
  "!",
  "!!",
  ".",
  ",",
  ")",
  "(",
  "'",
  '"',
  "-",
];

const pick = <T>(r: () => number, xs: readonly T[]): T => xs[Math.floor(r() * xs.length)]!;

// The pieces in use: all, or only those a narrower reader takes.
let pieces = INLINE;

function inline(r: () => number, n: number): string {
  let out = "";
  for (let i = 0; i < n; i++) {
    const p = r();
    if (p < 0.45) out += pick(r, WORDS);
    else if (p < 0.6) out += " ";
    else out += pick(r, pieces);
  }
  return out.replace(/^[ \n]+/, "") || "w";
}

const LIST_MARKERS = [
  "- ",
  "* ",
  "+ ",
  "1. ",
  "2. ",
  "1) ",
  "10. ",
  "-  ",
  "-    ",
  "-     ",
  "- [ ] ",
  "- [x] ",
  "- [X]  ",
  "- [ ]",
  "1. [x] ",
  "-\t",
];

const CELLS = [
  "a \\| b",
  "`|`",
  "`a\\|b`",
  "`` a \\| ` ``",
  "c\\",
  "x\\\\|y",
  "\\\\\\|",
  "*e|f*",
  "**g**",
  "[l](u|v)",
  "[l](u\\|v)",
  "![i](j\\|k)",
  "[ ] t",
  "[x]: /u",
  "\\",
  "-",
  ":-",
  " ",
  "",
];
const DELIMITERS = ["---", "-", ":--", "--:", ":-:", " :-: ", "-:-", "::", ":", "- -", "", "==="];
const AFTER_ROWS = [
  "|",
  "||",
  "| |",
  "===",
  "--",
  "- x",
  "-",
  "# h",
  "```",
  "x",
  "   x |",
  "    | i |",
  "1. n",
  "2) m",
  "***",
  "[d]: /u",
  "> q",
];

// A table, or something close to one: edges with and without pipes, indents,
// trailing spaces, rows of other widths, lines that end it or do not.
function table(r: () => number): string {
  const columns = 1 + Math.floor(r() * 3);
  const lead = pick(r, ["| ", "|", "", " | ", "   |", "  "]);
  const trail = pick(r, [" |", "|", "", " |  ", "  ", " \\|"]);
  const cell = () => (r() < 0.4 ? pick(r, CELLS) : inline(r, 1 + Math.floor(r() * 3)).replace(/\n/g, " "));
  const row = (n: number) => lead + Array.from({ length: n }, cell).join(pick(r, [" | ", "|", " |", "| "])) + trail;
  const width = r() < 0.85 ? columns : Math.max(1, columns + pick(r, [-1, 1]));
  const delimiter =
    pick(r, ["| ", "|", "", "   ", "    ", "||"]) +
    Array.from({ length: width }, () => (r() < 0.7 ? "---" : pick(r, DELIMITERS))).join(pick(r, [" | ", "|", " |"])) +
    pick(r, [" |", "|", "", "  ", "| |"]);
  const lines = [row(columns), delimiter];
  const body = Math.floor(r() * 4);
  for (let i = 0; i < body; i++)
    lines.push(r() < 0.8 ? row(Math.max(1, columns + pick(r, [0, 0, 0, -1, 1]))) : pick(r, AFTER_ROWS));
  const text = lines.join("\n");
  // A table may interrupt a paragraph.
  return r() < 0.25 ? `${inline(r, 3).replace(/\n/g, " ")}\n${text}` : text;
}

// A block quote of any blocks, its markers spaced in every way, now and then
// a lazy line or a blank one.
function quote(r: () => number, depth: number): string {
  const inner =
    depth > 2
      ? inline(r, 4)
      : [block(r, depth + 1), block(r, depth + 1)].slice(0, 1 + Math.floor(r() * 2)).join(pick(r, ["\n", "\n\n"]));
  const lines = inner.split("\n").map((line) => pick(r, ["> ", "> ", ">", "  > ", ">  ", " >"]) + line);
  if (r() < 0.2) lines.splice(1 + Math.floor(r() * lines.length), 0, pick(r, ["", inline(r, 2), "- x", "# h"]));
  return lines.join("\n");
}

function block(r: () => number, depth: number): string {
  let p = r();
  // The narrower mix leaves out indented code and HTML.
  if (pieces !== INLINE && p >= 0.62 && p < 0.68) p = 0;
  if (p < 0.3) return inline(r, 1 + Math.floor(r() * 12));
  if (p < 0.38)
    return `${"#".repeat(1 + Math.floor(r() * 7))}${pick(r, [" ", "  ", ""])}${inline(r, 4)}${pick(r, ["", " #", " ##", " ", "#"])}`;
  if (p < 0.44) return `${inline(r, 4)}\n${pick(r, ["===", "---", "-", "= =", " ---", "--- ", "==="])}`;
  if (p < 0.5) {
    const fence = pick(r, ["```", "~~~", "````", "``` js", "```mermaid", "~~~ a b", "```a`b", "```js meta  "]);
    const close = pick(r, [fence.slice(0, 3), fence.replace(/ .*/, ""), "````", " ```", "```  ", ""]);
    return `${fence}\n${inline(r, 3)}\n\n  ${inline(r, 2)}\n${close}`;
  }
  if (p < 0.54) return pick(r, ["***", "---", "___", "* * *", "- - -", "_ _ _", "****", " ***"]);
  if (p < 0.58) return quote(r, depth);
  if (p < 0.62) return table(r);
  if (p < 0.65) return `    ${inline(r, 3)}`;
  if (p < 0.68) return pick(r, ["<div>\n*a*\n</div>", "<!-- c -->", "[d]: /url 'title'"]);
  if (depth > 2) return inline(r, 5);
  const marker = pick(r, LIST_MARKERS);
  const items: string[] = [];
  const count = 1 + Math.floor(r() * 4);
  for (let i = 0; i < count; i++) {
    const m = r() < 0.8 ? marker : pick(r, LIST_MARKERS);
    const pad = " ".repeat(m.replace("\t", "  ").length);
    let item = m + block(r, depth + 1).replace(/\n/g, "\n" + pad);
    const more = r();
    if (more < 0.25) item += `\n${pick(r, ["", "\n"])}${pad}${block(r, depth + 1).replace(/\n/g, "\n" + pad)}`;
    else if (more < 0.35) item += `\n${inline(r, 3)}`;
    else if (more < 0.45) item += `\n${pad}${pick(r, ["- ", "1. ", "* "])}${inline(r, 3)}`;
    items.push(item);
  }
  return items.join(pick(r, ["\n", "\n", "\n\n"]));
}

export function nastyMarkdown(r: () => number, keep?: (piece: string) => boolean): string {
  pieces = keep ? INLINE.filter(keep) : INLINE;
  const blocks: string[] = [];
  const n = 1 + Math.floor(r() * 8);
  for (let i = 0; i < n; i++) blocks.push(block(r, 0));
  let text = blocks.map((b) => b + pick(r, ["\n\n", "\n", "\n\n\n", "\n  \n"])).join("");
  if (r() < 0.1) text = text.replace(/\n/g, "\r\n");
  if (r() < 0.1) text = text.trimEnd();
  return text;
}
