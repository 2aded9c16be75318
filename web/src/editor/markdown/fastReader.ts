// A quick reader for the plain Markdown most of a long note is made of:
// paragraphs, ATX and setext headings, bullet, ordered and task lists, fenced
// code, thematic breaks, GFM tables, block quotes, emphasis, strikethrough,
// inline code, inline links and images, escapes and hard breaks. It gives the
// very syntax tree, positions included, that the remark parser gives, and
// refuses (null) any text holding something else, which then goes to remark.
// The differential test holds the two equal.
//
// Refused, among others: tabs, CR, HTML and autolinks, character references,
// math (`$`), an email address and any other `www.` or `http://` than a
// plain bare link after a space, footnotes, definitions, indented code, lazy
// continuation lines (a line without `>` right after a quote, too), emphasis
// or strikethrough next to a non-ASCII character (the CJK rules), code spans
// or links over several lines, a table line a list item or indented code
// takes, a list or quote in a quote that ends before it, and blank lines in
// a quote that the editor's steps turn into an empty paragraph.

interface Point {
  line: number;
  column: number;
  offset: number;
}
export interface MdastNode {
  type: string;
  children?: MdastNode[];
  position?: { start: Point; end: Point };
  [key: string]: unknown;
}

const REFUSED = new Error("outside the quick reader");
function refuse(): never {
  throw REFUSED;
}

// Characters the quick reader leaves to remark wherever they stand.
const BLOCK_REFUSED = /[\t\r\0\v\f\uFEFF]/;
// `<` before a space and `&` or `@` that cannot start a reference or an
// email address are plain text.
const INLINE_REFUSED = /[$]|<(?![ \n]|$)|&(?:#|[A-Za-z0-9]+;)|[-.\w+]@/;
// Text the GFM link step still rewrites after the parse: escapes are gone
// by then (`a\@b.co`).
const LITERAL_LINK = /www\.|https?:\/\/|[-.\w+]@/i;
const LITERAL_AT =
  /^(https?:\/\/|www\.)[A-Za-z0-9][A-Za-z0-9-]*(?:\.[A-Za-z0-9-]+)+(?![\w-]|\.[\w-])(?:[A-Za-z0-9/=#%+-]|[.?&:,_!](?=[A-Za-z0-9/=#%+-]))*/;
const PUNCT = /^[!-/:-@[-`{-~]$/;

const isPunct = (c: string) => c.length === 1 && PUNCT.test(c);
const isSpace = (c: string) => c === " " || c === "\n" || c === "";

// `at` places the text in a longer one: positions count from there.
export function readFast(text: string, at?: { offset: number; line: number }): MdastNode | null {
  if (BLOCK_REFUSED.test(text)) return null;
  try {
    return new Reader(text, at?.offset ?? 0, at?.line ?? 0).root();
  } catch (error) {
    if (error === REFUSED) return null;
    throw error;
  }
}

// Texts where no cut is safe: a definition changes links elsewhere (its
// label may hold escapes and run over lines), math and HTML blocks may run
// over blank lines, fences are followed only where they stand at a line's
// start (outside any container), and lines are cut at LF or CRLF only.
const NO_CUTS =
  /\[(?:[^[\]\\]|\\[\s\S]){0,999}\]:|\$\$|<(?:!|\?|script|pre|style|textarea)|^ {0,3}<|^\uFEFF|[^\n](?:```|~~~)|\r(?!\n)/im;
const FENCE_LINE = /^(`{3,}|~{3,})(.*)$/;

// A text the quick reader refuses, read in pieces: it is cut after blank
// lines before a line that starts a paragraph or heading (outside fences),
// where each side reads on its own as it does in place. The quick reader
// takes the pieces it can; `parse` reads runs of the others. Null when no
// piece was taken.
export function readInPieces(text: string, parse: (piece: string) => MdastNode): MdastNode | null {
  if (NO_CUTS.test(text)) return null;
  const cuts: { offset: number; line: number }[] = [{ offset: 0, line: 0 }];
  let fence: RegExp | null = null;
  let blank = false;
  for (let start = 0, line = 0; start < text.length; line++) {
    const nl = text.indexOf("\n", start);
    const end = nl < 0 ? text.length : nl;
    // A CRLF line's CR is no part of its content (`.` stops at it).
    const content = text.slice(start, text[end - 1] === "\r" ? end - 1 : end);
    if (fence) {
      if (fence.test(content)) fence = null;
    } else {
      const open = FENCE_LINE.exec(content);
      if (open && !(open[1]![0] === "`" && open[2]!.includes("`")))
        fence = new RegExp(`^ {0,3}\\${open[1]![0]}{${open[1]!.length},}[ \\t]*\r?$`);
      else if (blank && /^[\p{L}#]/u.test(content)) cuts.push({ offset: start, line });
      blank = /^[ \t]*\r?$/.test(content);
    }
    if (nl < 0) break;
    start = nl + 1;
  }
  if (cuts.length === 1) return null;
  const children: MdastNode[] = [];
  let taken = false;
  let waiting: { offset: number; line: number } | null = null;
  let odd = false;
  const flush = (to: number) => {
    if (!waiting) return;
    const tree = parse(text.slice(waiting.offset, to));
    // A root with more than its children (a task check the GFM extension
    // hung on it) is no run of blocks to splice in.
    odd ||= Object.keys(tree).some((k) => k !== "type" && k !== "children" && k !== "position");
    shift(tree, waiting.offset, waiting.line);
    children.push(...(tree.children ?? []));
    waiting = null;
  };
  for (let k = 0; k < cuts.length; k++) {
    const cut = cuts[k]!;
    const to = k + 1 < cuts.length ? cuts[k + 1]!.offset : text.length;
    const fast = readFast(text.slice(cut.offset, to), cut);
    if (!fast) {
      waiting ??= cut;
      continue;
    }
    flush(cut.offset);
    taken = true;
    children.push(...fast.children!);
  }
  flush(text.length);
  if (!taken || odd) return null;
  const last = text.lastIndexOf("\n") + 1;
  const lines = text.split("\n").length;
  return {
    type: "root",
    children,
    position: {
      start: { line: 1, column: 1, offset: 0 },
      end: { line: lines, column: text.length - last + 1, offset: text.length },
    },
  };
}

function shift(node: MdastNode, offset: number, line: number): void {
  const p = node.position;
  if (p) {
    p.start.offset += offset;
    p.start.line += line;
    p.end.offset += offset;
    p.end.line += line;
  }
  for (const k of node.children ?? []) shift(k, offset, line);
}

interface Line {
  start: number;
  // The end of the line's text, before its line ending.
  end: number;
}

// A run of lines inside a container: each line's content starts `indent`
// characters in (a list item's first line holds its marker there).
interface Lines {
  from: number;
  to: number;
  indent: number;
}

const ATX = /^(#{1,6})(?: +|$)/;
const FENCE = /^(`{3,}|~{3,})(.*)$/;
const BULLET = /^([-*+])( +)/;
const ORDERED = /^(\d{1,9})([.)])( +)/;
const BREAK_LIKE = /^([-*_])(?: *\1){2,} *$/;
const EXACT_BREAK = /^(?:-{3,}|\*{3,}|_{3,})$/;
const TASK = /^\[([ xX])\] +[^ \n]/;
const EMPTY_ITEM = /^(?:[-*+]|\d{1,9}[.)]) *$/;
const DELIMITER_ROW = /^ {0,3}(?=.*[|:])(?:\| *)?:?-+:? *(?:\| *:?-+:? *)*(?:\| *)?$/;

class Reader {
  private readonly lines: Line[] = [];
  // Where the list item being read starts its content, and the task check
  // of each item's first paragraph.
  private taskAt = -1;
  private readonly checked = new WeakMap<MdastNode, boolean>();

  constructor(
    private readonly text: string,
    private readonly base = 0,
    private readonly baseLine = 0,
  ) {
    let start = 0;
    for (;;) {
      const nl = text.indexOf("\n", start);
      if (nl < 0) {
        this.lines.push({ start, end: text.length });
        break;
      }
      this.lines.push({ start, end: nl });
      start = nl + 1;
    }
  }

  point(offset: number): Point {
    const lines = this.lines;
    let lo = 0;
    let hi = lines.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (lines[mid]!.start <= offset) lo = mid;
      else hi = mid - 1;
    }
    return { line: lo + 1 + this.baseLine, column: offset - lines[lo]!.start + 1, offset: offset + this.base };
  }

  pos(start: number, end: number) {
    return { start: this.point(start), end: this.point(end) };
  }

  root(): MdastNode {
    const children = this.flow({ from: 0, to: this.lines.length, indent: 0 });
    return { type: "root", children, position: this.pos(0, this.text.length) };
  }

  // The line's content inside its container.
  private content(i: number, indent: number): string {
    const l = this.lines[i]!;
    return this.text.slice(Math.min(l.start + indent, l.end), l.end);
  }

  private blank(i: number): boolean {
    const l = this.lines[i]!;
    for (let k = l.start; k < l.end; k++) if (this.text[k] !== " ") return false;
    return true;
  }

  private flow(run: Lines): MdastNode[] {
    const out: MdastNode[] = [];
    let i = run.from;
    while (i < run.to) {
      if (this.blank(i)) {
        i++;
        continue;
      }
      i = this.block(run, i, out);
    }
    return out;
  }

  // Reads the block starting at line i; returns the line after it.
  private block(run: Lines, i: number, out: MdastNode[]): number {
    const raw = this.content(i, run.indent);
    const sp = leadingSpaces(raw);
    if (sp >= 4) refuse();
    const rest = raw.slice(sp);
    const at = this.lines[i]!.start + run.indent + sp;
    const c = rest[0]!;
    if (c === "<") refuse();
    if (c === ">") return this.blockquote(run, i, out);
    if (c === "#" && ATX.test(rest)) {
      out.push(this.atx(rest, at));
      return i + 1;
    }
    if ((c === "`" || c === "~") && FENCE.test(rest)) return this.fenced(run, i, sp, rest, at, out);
    if ((c === "-" || c === "*" || c === "_") && BREAK_LIKE.test(rest)) {
      if (sp > 0 || !EXACT_BREAK.test(rest)) refuse();
      out.push({ type: "thematicBreak", position: this.pos(at, at + rest.length) });
      return i + 1;
    }
    if (EMPTY_ITEM.test(rest)) refuse();
    const marker = listMarker(rest);
    if (marker) {
      // On an item's first line a list interrupts, as it would a paragraph.
      if (at === this.taskAt && marker.ordered && marker.start !== 1) refuse();
      return this.list(run, i, out);
    }
    const align = this.tableAt(run, i);
    if (align) return this.table(run, i, align, out);
    return this.paragraph(run, i, out);
  }

  private atx(rest: string, at: number): MdastNode {
    const m = ATX.exec(rest)!;
    const depth = m[1]!.length;
    const body = rest.slice(m[0].length);
    if (body === "" || /[ #]$/.test(body)) refuse();
    const from = at + m[0].length;
    return {
      type: "heading",
      depth,
      children: this.inline(from, from + body.length),
      position: this.pos(at, at + rest.length),
    };
  }

  private fenced(run: Lines, i: number, sp: number, rest: string, at: number, out: MdastNode[]): number {
    if (sp > 0) refuse();
    const m = FENCE.exec(rest)!;
    const fence = m[1]!;
    const info = m[2]!.trim();
    if (fence[0] === "`" && info.includes("`")) refuse();
    if (/[\\&]/.test(info)) refuse();
    const close = new RegExp(`^ {0,3}\\${fence[0]}{${fence.length},} *$`);
    const body: string[] = [];
    for (let k = i + 1; k < run.to; k++) {
      const l = this.lines[k]!;
      if (!this.blank(k) && leadingSpaces(this.text.slice(l.start, l.end)) < run.indent) refuse();
      const line = this.content(k, run.indent);
      if (close.test(line)) {
        const space = info.search(/ /);
        const lang = space < 0 ? info : info.slice(0, space);
        // The meta keeps the spaces that end the line.
        const meta = space < 0 ? "" : m[2]!.trimStart().slice(space).trimStart();
        out.push({
          type: "code",
          lang: lang || null,
          meta: meta || null,
          value: body.join("\n"),
          position: this.pos(at, l.end),
        });
        return k + 1;
      }
      body.push(line);
    }
    return refuse();
  }

  private paragraph(run: Lines, i: number, out: MdastNode[]): number {
    let last = i;
    for (let k = i + 1; k < run.to; k++) {
      if (this.blank(k)) break;
      const raw = this.content(k, run.indent);
      const full = this.lines[k]!;
      const lineSpaces = leadingSpaces(this.text.slice(full.start, full.end));
      // A line indented less than the container is lazy continuation.
      if (lineSpaces < run.indent) refuse();
      const sp = leadingSpaces(raw);
      const rest = raw.slice(sp);
      if (sp < 4) {
        if (/^=+ *$/.test(rest) || /^-+ *$/.test(rest)) {
          if (sp > 0 || / $/.test(rest)) refuse();
          return this.setext(i, k, run, rest[0] === "=" ? 1 : 2, out);
        }
        if (this.interrupts(rest) || this.tableAt(run, k)) break;
      }
      last = k;
    }
    let start = this.lines[i]!.start + run.indent + leadingSpaces(this.content(i, run.indent));
    const end = this.lines[last]!.end;
    // A task item's check, read as the GFM extension does: it is no text,
    // and the space after it is dropped from the paragraph.
    const task = start === this.taskAt ? TASK.exec(this.text.slice(start, start + 8)) : null;
    if (this.text.slice(start, start + 1) === "[") {
      const source = this.text.slice(start, end);
      if (/\]:/.test(source) || (!task && /^\[(?:[ xX]\]|\^)/.test(source))) refuse();
    }
    const children = this.inline(task ? start + 3 : start, end);
    const paragraph: MdastNode = { type: "paragraph", children, position: this.pos(start, end) };
    if (task) {
      this.checked.set(paragraph, task[1] !== " ");
      const head = children[0]!;
      head.value = (head.value as string).slice(1);
      if (head.value === "") children.shift();
      else {
        start = head.position!.start.offset + 1 - this.base;
        head.position!.start = this.point(start);
        paragraph.position!.start = this.point(start);
      }
    }
    out.push(paragraph);
    return last + 1;
  }

  private setext(i: number, k: number, run: Lines, depth: number, out: MdastNode[]): number {
    const start = this.lines[i]!.start + run.indent + leadingSpaces(this.content(i, run.indent));
    const end = this.lines[k - 1]!.end;
    if (this.text.slice(start, start + 1) === "[" && /\]:|^\[[ xX]\]/.test(this.text.slice(start, end))) refuse();
    const under = this.lines[k]!;
    out.push({
      type: "heading",
      depth,
      children: this.inline(start, end),
      position: this.pos(start, under.end),
    });
    return k + 1;
  }

  // Whether a line (inside the paragraph's container) starts a block that
  // ends the paragraph; lines that might do so in ways not read here refuse.
  private interrupts(rest: string): boolean {
    const c = rest[0]!;
    if (c === "<") refuse();
    if (c === ">") return true;
    if (c === "#" && ATX.test(rest)) return true;
    if ((c === "`" || c === "~") && FENCE.test(rest)) return true;
    if ((c === "-" || c === "*" || c === "_") && BREAK_LIKE.test(rest)) {
      if (c === "-" || !EXACT_BREAK.test(rest)) refuse();
      return true;
    }
    if (EMPTY_ITEM.test(rest)) refuse();
    const m = listMarker(rest);
    if (m) {
      if (!m.ordered || m.start === 1) return true;
      refuse();
    }
    return false;
  }

  // A block quote: the lines from i on that start with `>`, read without
  // their markers (and the one space after) as a text of their own. A line
  // without one right after it may be lazy continuation: refused.
  private blockquote(run: Lines, i: number, out: MdastNode[]): number {
    const starts: number[] = [];
    let k = i;
    for (; k < run.to && !this.blank(k); k++) {
      const raw = this.content(k, run.indent);
      const sp = leadingSpaces(raw);
      if (sp >= 4 || raw[sp] !== ">") refuse();
      const marker = this.lines[k]!.start + run.indent + sp;
      starts.push(marker + (this.text[marker + 1] === " " ? 2 : 1));
    }
    const inner = starts.map((start, n) =>
      this.text.slice(Math.min(start, this.lines[i + n]!.end), this.lines[i + n]!.end),
    );
    // On its first line a list may start only as it would interrupt a paragraph.
    const first = listMarker(inner[0]!.trimStart());
    if (first?.ordered && first.start !== 1) refuse();
    const tree = new Reader(inner.join("\n")).root();
    // Blank lines in a quote that the editor's steps turn into an empty
    // paragraph (two at its start, three between blocks, as at the top
    // level), which the quick walk adds only at the top level.
    let prevEnd: number | null = null;
    for (const kid of tree.children!) {
      const start = kid.position!.start.line;
      if (start - (prevEnd === null ? 1 : prevEnd + 2) >= 2) refuse();
      prevEnd = kid.position!.end.line;
    }
    // Inner positions to outer ones: an end at a line's start (after a line
    // ending) stands before the next line's markers, a start after them.
    const place = (p: Point, end: boolean): Point => {
      const n = p.line - 1;
      if (end && p.column === 1 && n > 0) return this.point(this.lines[i + n]!.start);
      return this.point(Math.min(starts[n]! + p.column - 1, this.lines[i + n]!.end));
    };
    const move = (node: MdastNode) => {
      const q = node.position!;
      // A list or quote in a quote that ends before the quote's last line
      // ends where remark places the exits of containers, not at its text.
      if ((node.type === "list" || node.type === "blockquote") && q.end.line < inner.length) refuse();
      node.position = { start: place(q.start, false), end: place(q.end, true) };
      node.children?.forEach(move);
    };
    tree.children!.forEach(move);
    const at = this.lines[i]!.start + run.indent + leadingSpaces(this.content(i, run.indent));
    out.push({ type: "blockquote", children: tree.children, position: this.pos(at, this.lines[k - 1]!.end) });
    return k;
  }

  // The column alignments of a table whose head row is line i, if one starts
  // there: its next line is a delimiter row with as many cells.
  private tableAt(run: Lines, i: number): (string | null)[] | null {
    if (i + 1 >= run.to || this.blank(i + 1)) return null;
    const align = delimiterRow(this.content(i + 1, run.indent));
    if (!align) return null;
    const l = this.lines[i]!;
    const at = l.start + run.indent + leadingSpaces(this.content(i, run.indent));
    const cells = splitRow(this.text, at, l.end);
    // A lone pipe is no head row.
    if (cells.length === 1 && cells[0]!.from < 0 && this.text.slice(at, l.end).trim() === "|") return null;
    return cells.length === align.length ? align : null;
  }

  // Body rows go on up to a blank line or a line that starts another block.
  private table(run: Lines, i: number, align: (string | null)[], out: MdastNode[]): number {
    const rows = [this.row(run, i)];
    let end = this.lines[i + 1]!.end;
    let k = i + 2;
    for (; k < run.to && !this.blank(k); k++) {
      const raw = this.content(k, run.indent);
      const sp = leadingSpaces(raw);
      if (sp >= 4) refuse();
      if (this.endsTable(raw.slice(sp))) break;
      rows.push(this.row(run, k));
      end = this.lines[k]!.end;
    }
    out.push({
      type: "table",
      align,
      children: rows,
      position: this.pos(rows[0]!.position!.start.offset - this.base, end),
    });
    return k;
  }

  private endsTable(rest: string): boolean {
    const c = rest[0]!;
    if (c === "<" || EMPTY_ITEM.test(rest)) refuse();
    if (c === ">" || (c === "#" && ATX.test(rest))) return true;
    if ((c === "`" || c === "~") && FENCE.test(rest)) return true;
    if ((c === "-" || c === "*" || c === "_") && BREAK_LIKE.test(rest)) return true;
    return listMarker(rest) !== null;
  }

  private row(run: Lines, i: number): MdastNode {
    const l = this.lines[i]!;
    const at = l.start + run.indent + leadingSpaces(this.content(i, run.indent));
    const children = splitRow(this.text, at, l.end).map((cell) => ({
      type: "tableCell",
      children: cell.from < 0 ? [] : this.inline(cell.from, cell.to, true),
      position: this.pos(cell.start, cell.end),
    }));
    return { type: "tableRow", children, position: this.pos(at, l.end) };
  }

  private list(run: Lines, i: number, out: MdastNode[]): number {
    const first = listMarker(this.content(i, run.indent).trimStart())!;
    const markerIndent = leadingSpaces(this.content(i, run.indent));
    const items: MdastNode[] = [];
    let spread = false;
    let k = i;
    let listEnd = i;
    for (;;) {
      const raw = this.content(k, run.indent);
      const sp = leadingSpaces(raw);
      const m = listMarker(raw.slice(sp));
      if (!m || sp !== markerIndent || m.kind !== first.kind) break;
      if (m.contentAt === m.markerLength + 1 + 4 || raw.length === sp + m.markerLength) refuse();
      if (raw.slice(sp + m.contentAt).trim() === "") refuse();
      const width = sp + m.contentAt;
      const item = { from: k, to: k + 1, indent: run.indent + width };
      // The item's lines: blank ones and those indented to its content.
      let end = k + 1;
      let lastContent = k;
      let lastBlank = false;
      while (end < run.to) {
        if (this.blank(end)) {
          lastBlank = true;
          end++;
          continue;
        }
        const line = this.lines[end]!;
        const lineSpaces = leadingSpaces(this.text.slice(line.start, line.end));
        if (lineSpaces >= run.indent + width) {
          lastContent = end;
          lastBlank = false;
          end++;
          continue;
        }
        if (!lastBlank) {
          // Not blank, not indented, right after the item's text: a new
          // block if it can interrupt a paragraph, else lazy continuation.
          const rest = this.content(end, run.indent).trimStart();
          if (lineSpaces < run.indent) refuse();
          if (!this.endsItem(rest, first.kind)) refuse();
        }
        break;
      }
      item.to = lastContent + 1;
      this.taskAt = this.lines[k]!.start + run.indent + width;
      const children = this.flow(item);
      const itemSpread = this.hasInnerBlank(children);
      const startAt = this.lines[k]!.start + run.indent + sp;
      const endAt = this.itemEnd(children, item);
      items.push({
        type: "listItem",
        spread: itemSpread,
        checked: (children[0] && this.checked.get(children[0])) ?? null,
        children,
        position: this.pos(startAt, endAt),
      });
      listEnd = lastContent;
      // What follows the item: the next item of this list after any blank
      // lines, or the list's end.
      let next = lastContent + 1;
      let blanks = false;
      while (next < run.to && this.blank(next)) {
        next++;
        blanks = true;
      }
      if (next >= run.to) break;
      const nraw = this.content(next, run.indent);
      const nsp = leadingSpaces(nraw);
      const nm = listMarker(nraw.slice(nsp));
      if (!nm || nm.kind !== first.kind) break;
      if (nsp !== markerIndent) refuse();
      if (blanks) spread = true;
      k = next;
    }
    const startAt = this.lines[i]!.start + run.indent + markerIndent;
    out.push({
      type: "list",
      ordered: first.ordered,
      start: first.ordered ? first.start : null,
      spread,
      children: items,
      position: this.pos(startAt, items[items.length - 1]!.position!.end.offset - this.base),
    });
    return listEnd + 1;
  }

  // A line right after an item's text that is not indented to it: does it
  // end the item (a block that interrupts a paragraph)?
  private endsItem(rest: string, kind: string): boolean {
    const c = rest[0]!;
    if (c === "<") refuse();
    if (c === ">") return true;
    if (c === "#" && ATX.test(rest)) return true;
    if ((c === "`" || c === "~") && FENCE.test(rest)) return true;
    if ((c === "-" || c === "*" || c === "_") && BREAK_LIKE.test(rest)) return true;
    const m = listMarker(rest);
    if (!m) return false;
    if (m.kind === kind) return true;
    return !m.ordered || m.start === 1;
  }

  // A blank line between two of the item's own blocks makes it spread.
  private hasInnerBlank(children: MdastNode[]): boolean {
    for (let c = 1; c < children.length; c++) {
      const prevEnd = children[c - 1]!.position!.end.line - this.baseLine;
      const nextStart = children[c]!.position!.start.line - this.baseLine;
      for (let l = prevEnd; l < nextStart - 1; l++) if (this.blank(l)) return true;
    }
    return false;
  }

  private itemEnd(children: MdastNode[], item: Lines): number {
    const last = children[children.length - 1];
    if (!last) return this.lines[item.from]!.end;
    return last.position!.end.offset - this.base;
  }

  // ---- inline ----

  private inline(from: number, to: number, cell = false): MdastNode[] {
    return new InlineReader(this, this.text, from, to, cell).read();
  }
}

interface Cell {
  start: number;
  end: number;
  // The cell's content, from its first to its last non-space; -1 if empty.
  from: number;
  to: number;
}

// A table row's cells, split as the GFM table reader splits them: at each
// pipe not escaped by a backslash (code spans do not hold them), a leading
// pipe opening the first cell and a trailing one closing the last. A cell
// runs from its pipe to the next; the last to the line's end.
function splitRow(text: string, at: number, end: number): Cell[] {
  const cells: Cell[] = [];
  let cell: Cell = { start: at, end, from: -1, to: -1 };
  let first = true;
  for (let k = at; k < end;) {
    const c = text[k];
    if (c === " ") {
      k++;
      continue;
    }
    if (c === "|") {
      if (!first) {
        cell.end = k;
        cells.push(cell);
        cell = { start: k, end, from: -1, to: -1 };
      }
      first = false;
      k++;
      continue;
    }
    first = false;
    if (cell.from < 0) cell.from = k;
    while (k < end && text[k] !== " " && text[k] !== "|")
      k += text[k] === "\\" && k + 1 < end && (text[k + 1] === "\\" || text[k + 1] === "|") ? 2 : 1;
    cell.to = k;
  }
  // Nothing after the last pipe: it closes the cell before it.
  if (cells.length && cell.from < 0) cells[cells.length - 1]!.end = end;
  else cells.push(cell);
  return cells;
}

// The alignments of a delimiter row (`| :-- | --: |`), or null if the line
// is none: at least one pipe or colon, no empty cell, at most three spaces
// before it, and not a list item (`- |`), which takes the line first.
function delimiterRow(line: string): (string | null)[] | null {
  if (!DELIMITER_ROW.test(line) || /^ {0,3}- /.test(line)) return null;
  const align: (string | null)[] = [];
  for (const cell of line.trim().replace(/^\|/, "").replace(/\|$/, "").split("|")) {
    const value = cell.trim();
    const left = value[0] === ":";
    const right = value.length > 1 && value[value.length - 1] === ":";
    align.push(left ? (right ? "center" : "left") : right ? "right" : null);
  }
  return align;
}

function leadingSpaces(s: string): number {
  let n = 0;
  while (s.charCodeAt(n) === 32) n++;
  return n;
}

interface Marker {
  ordered: boolean;
  start: number;
  // The bullet, or the ordered delimiter: items of one list share it.
  kind: string;
  markerLength: number;
  // Where the content starts, from the marker.
  contentAt: number;
}

function listMarker(rest: string): Marker | null {
  let m = BULLET.exec(rest);
  if (m) {
    if (BREAK_LIKE.test(rest)) return null;
    const spaces = m[2]!.length;
    return { ordered: false, start: 0, kind: m[1]!, markerLength: 1, contentAt: 1 + Math.min(spaces, 5) };
  }
  m = ORDERED.exec(rest);
  if (m) {
    const len = m[1]!.length + 1;
    const spaces = m[3]!.length;
    return { ordered: true, start: Number(m[1]), kind: m[2]!, markerLength: len, contentAt: len + Math.min(spaces, 5) };
  }
  return null;
}

// ---- inline content ----

interface Item {
  kind: "text" | "delim" | "bracket" | "node";
  value: string;
  start: number;
  end: number;
  node?: MdastNode;
  // Delimiter runs: the marker, what is left of the run, and how it may act.
  marker?: string;
  open?: boolean;
  close?: boolean;
  image?: boolean;
  inactive?: boolean;
}

class InlineReader {
  private items: Item[] = [];
  // Whether strikethrough's first delimiter stands before emphasis's: the
  // one of the two remark meets first pairs first.
  private strikeFirst: boolean | undefined;

  constructor(
    private readonly reader: Reader,
    private readonly text: string,
    private readonly from: number,
    private readonly to: number,
    // In a table cell, where code spans drop the backslash of `\|`.
    private readonly cell: boolean,
  ) {}

  read(): MdastNode[] {
    const { text, to } = this;
    if (INLINE_REFUSED.test(text.slice(this.from, to))) refuse();
    let i = this.from;
    let plain = i;
    const flush = (upTo: number) => {
      if (upTo > plain) this.items.push({ kind: "text", value: text.slice(plain, upTo), start: plain, end: upTo });
    };
    while (i < to) {
      const c = text[i]!;
      if (c === "\n") {
        flush(i);
        this.lineEnding(i);
        i++;
        while (i < to && text[i] === " ") i++;
        plain = i;
        continue;
      }
      if (c === "\\") {
        flush(i);
        const n = text[i + 1];
        if (n === "\n" && i + 1 < to) {
          this.items.push({ kind: "node", value: "", start: i, end: i + 2, node: { type: "break" } });
          i += 2;
          while (i < to && text[i] === " ") i++;
        } else if (n !== undefined && i + 1 < to && isPunct(n)) {
          this.items.push({ kind: "text", value: n, start: i, end: i + 2 });
          i += 2;
        } else {
          this.items.push({ kind: "text", value: "\\", start: i, end: i + 1 });
          i++;
        }
        plain = i;
        continue;
      }
      if (c === "`") {
        flush(i);
        i = this.codeSpan(i);
        plain = i;
        continue;
      }
      if (c === "*" || c === "_" || c === "~") {
        flush(i);
        let j = i;
        while (j < to && text[j] === c) j++;
        const before = i > this.from ? text[i - 1]! : "";
        const after = j < to ? text[j]! : "";
        if (before.charCodeAt(0) > 127 || after.charCodeAt(0) > 127) refuse();
        const bs = isSpace(before) ? 1 : isPunct(before) ? 2 : 0;
        const as = isSpace(after) ? 1 : isPunct(after) ? 2 : 0;
        // Emphasis may open before a tilde and close after one.
        const open = !as || (as === 2 && !!bs) || (c !== "~" && after === "~");
        const close = !bs || (bs === 2 && !!as) || (c !== "~" && before === "~");
        const value = text.slice(i, j);
        // Three tildes or more are text.
        if (c === "~" && j - i > 2) this.items.push({ kind: "text", value, start: i, end: j });
        else {
          this.strikeFirst ??= c === "~";
          this.items.push({
            kind: "delim",
            value,
            start: i,
            end: j,
            marker: c,
            open: c !== "_" ? open : open && (!!bs || !close),
            close: c !== "_" ? close : close && (!!as || !open),
          });
        }
        i = j;
        plain = i;
        continue;
      }
      if (c === "[" || (c === "!" && text[i + 1] === "[")) {
        flush(i);
        const len = c === "!" ? 2 : 1;
        if (text[i + len] === "^") refuse();
        this.items.push({ kind: "bracket", value: text.slice(i, i + len), start: i, end: i + len, image: c === "!" });
        i += len;
        plain = i;
        continue;
      }
      if (c === "]") {
        flush(i);
        i = this.closeBracket(i);
        plain = i;
        continue;
      }
      if ((c === "h" || c === "w") && (i === this.from || /[ \n(]/.test(text[i - 1]!))) {
        const link = this.literalLink(i);
        if (link) {
          flush(i);
          this.items.push(link);
          plain = i = link.end;
          continue;
        }
      }
      i++;
    }
    flush(to);
    // Trailing spaces of the content are no text.
    const last = this.items[this.items.length - 1];
    if (last && last.kind === "text") {
      const trimmed = last.value.replace(/ +$/, "");
      if (trimmed.length < last.value.length && last.end === to && last.value.length === last.end - last.start) {
        if (trimmed === "") this.items.pop();
        else {
          last.value = trimmed;
          last.end = last.start + trimmed.length;
        }
      }
    }
    const resolved = this.strikeFirst
      ? this.emphasis(dead(this.strike(this.items), "~"))
      : this.strike(dead(this.emphasis(this.items), "*_"));
    return this.build(resolved);
  }

  // A line ending: a soft one (its line's trailing space dropped) or, after
  // two spaces, a hard break.
  private lineEnding(at: number): void {
    const last = this.items[this.items.length - 1];
    let spaces = 0;
    while (this.text[at - 1 - spaces] === " ") spaces++;
    if (spaces > 0 && last && last.kind === "text" && last.end === at && last.value.length === last.end - last.start) {
      const keep = last.value.length - Math.min(spaces, last.value.length);
      if (spaces > last.value.length) spaces = last.value.length;
      last.value = last.value.slice(0, keep);
      last.end = last.start + keep;
      if (keep === 0) this.items.pop();
    } else if (spaces > 0) refuse();
    if (spaces >= 2) {
      this.items.push({ kind: "node", value: "", start: at - spaces, end: at + 1, node: { type: "break" } });
      return;
    }
    this.items.push({ kind: "text", value: "\n", start: at, end: at + 1 });
  }

  private codeSpan(i: number): number {
    const { text, to } = this;
    let j = i;
    while (j < to && text[j] === "`") j++;
    const n = j - i;
    let k = j;
    while (k < to) {
      const found = text.indexOf("`", k);
      if (found < 0 || found >= to) break;
      let e = found;
      while (e < to && text[e] === "`") e++;
      if (e - found === n) {
        let value = text.slice(j, found);
        if (value.includes("\n")) refuse();
        if (value.length > 2 && value[0] === " " && value[value.length - 1] === " " && value.trim() !== "")
          value = value.slice(1, -1);
        if (this.cell) value = value.replace(/\\([\\|])/g, (all, c: string) => (c === "|" ? c : all));
        this.items.push({ kind: "node", value: "", start: i, end: e, node: { type: "inlineCode", value } });
        return e;
      }
      k = e;
    }
    // An unclosed run was tried across the lines after it, which shifts
    // the positions remark gives the line endings that follow.
    if (text.slice(j, to).includes("\n")) refuse();
    this.items.push({ kind: "text", value: text.slice(i, j), start: i, end: j });
    return j;
  }

  // A bare `http://`, `https://` or `www.` link after a space or `(`, of the
  // plain shape whose end the GFM literal reader and its tree step agree on:
  // a dotted domain, a path of letters, digits and `/-=#%+` where any of
  // `.?&:,_!` stands before one of those, then only closing punctuation.
  private literalLink(i: number): Item | null {
    const { text, to } = this;
    if (!text.startsWith("http", i) && !text.startsWith("www.", i)) return null;
    const m = LITERAL_AT.exec(text.slice(i, Math.min(to, i + 2048)));
    if (!m) return null;
    let run = i;
    while (run < to && text[run] !== " " && text[run] !== "\n") run++;
    const end = i + m[0].length;
    // Other characters, or inside a link's text (remark links it later, if
    // at all, without positions): refused.
    if (!/^[.,:;!?)]*$/.test(text.slice(end, run)) || this.items.some((it) => it.kind === "bracket")) refuse();
    const value = text.slice(i, end);
    const url = m[1] === "www." ? "http://" + value : value;
    const child: MdastNode = { type: "text", value, position: this.reader.pos(i, end) };
    return { kind: "node", value: "", start: i, end, node: { type: "link", title: null, url, children: [child] } };
  }

  private closeBracket(i: number): number {
    const items = this.items;
    let o = items.length - 1;
    while (o >= 0 && items[o]!.kind !== "bracket") o--;
    if (o < 0) {
      items.push({ kind: "text", value: "]", start: i, end: i + 1 });
      return i + 1;
    }
    const opener = items[o]!;
    const resource = opener.inactive ? null : this.resource(i + 1);
    if (!resource) {
      // A reference label tried over a line's end shifts the positions
      // remark gives a hard break there.
      if (this.text[i + 1] === "[") {
        const nl = this.text.indexOf("\n", i + 2);
        const close = this.text.indexOf("]", i + 2);
        if (nl >= 0 && nl < this.to && (close < 0 || close > nl)) refuse();
      }
      opener.kind = "text";
      items.push({ kind: "text", value: "]", start: i, end: i + 1 });
      return i + 1;
    }
    if (this.text.slice(opener.end, i).includes("\n")) refuse();
    const inner = this.span(items.slice(o + 1));
    const children = this.build(inner);
    const node: MdastNode = opener.image
      ? { type: "image", title: resource.title, url: resource.url, alt: toText(children) }
      : { type: "link", title: resource.title, url: resource.url, children };
    items.length = o;
    items.push({ kind: "node", value: "", start: opener.start, end: resource.end, node });
    if (!opener.image) for (const it of items) if (it.kind === "bracket" && !it.image) it.inactive = true;
    return resource.end;
  }

  // An inline resource `(dest "title")` at i, if there is one.
  private resource(i: number): { url: string; title: string | null; end: number } | null {
    const { text, to } = this;
    if (text[i] !== "(") return null;
    let k = i + 1;
    while (k < to && text[k] === " ") k++;
    if (text[k] === "\n" || text[k] === "<") refuse();
    const destStart = k;
    let depth = 0;
    while (k < to) {
      const c = text[k]!;
      if (c === "\\" && k + 1 < to && isPunct(text[k + 1]!)) {
        k += 2;
        continue;
      }
      if (c === "(") {
        depth++;
        if (depth > 32) refuse();
      } else if (c === ")") {
        if (depth === 0) break;
        depth--;
      } else if (c === " " || c === "\n" || c.charCodeAt(0) < 32) break;
      k++;
    }
    if (depth !== 0) return null;
    const url = unescape(text.slice(destStart, k));
    const afterDest = k;
    while (k < to && text[k] === " ") k++;
    if (text[k] === "\n") refuse();
    let title: string | null = null;
    const q = text[k];
    if (k > afterDest && (q === '"' || q === "'" || q === "(")) {
      const closeQ = q === "(" ? ")" : q;
      let e = k + 1;
      while (e < to && text[e] !== closeQ) {
        if (text[e] === "\\" && e + 1 < to) e++;
        else if (q === "(" && text[e] === "(") return null;
        if (text[e] === "\n") refuse();
        e++;
      }
      if (e >= to) return null;
      title = unescape(text.slice(k + 1, e));
      k = e + 1;
      while (k < to && text[k] === " ") k++;
    }
    if (text[k] !== ")") {
      if (text[k] === "\n") refuse();
      return null;
    }
    return { url, title, end: k + 1 };
  }

  // What stands inside a link, emphasis or strikethrough: its strikethrough
  // pairs first, then its emphasis.
  private span(list: Item[]): Item[] {
    return this.emphasis(dead(this.strike(list), "~"));
  }

  // Strikethrough as the GFM extension pairs it: each closer, left to right,
  // with the nearest opener of as many tildes.
  private strike(list: Item[]): Item[] {
    const items = list.slice();
    for (let index = 0; index < items.length; index++) {
      const closer = items[index]!;
      if (closer.kind !== "delim" || closer.marker !== "~" || !closer.close) continue;
      for (let open = index - 1; open >= 0; open--) {
        const opener = items[open]!;
        if (opener.kind !== "delim" || opener.marker !== "~" || !opener.open || opener.value !== closer.value) continue;
        const node: MdastNode = { type: "delete", children: this.build(this.span(items.slice(open + 1, index))) };
        items.splice(open, index - open + 1, { kind: "node", value: "", start: opener.start, end: closer.end, node });
        index = open;
        break;
      }
    }
    return items;
  }

  // Emphasis as the remark parser pairs it: each closer, left to right,
  // with the nearest opener of its marker that the rule of three allows.
  private emphasis(list: Item[]): Item[] {
    const items = list.slice();
    for (let index = 0; index < items.length; index++) {
      const closer = items[index]!;
      if (closer.kind !== "delim" || !closer.close) continue;
      for (let open = index - 1; open >= 0; open--) {
        const opener = items[open]!;
        if (opener.kind !== "delim" || !opener.open || opener.marker !== closer.marker || closer.marker === "~")
          continue;
        const ol = opener.end - opener.start;
        const cl = closer.end - closer.start;
        if ((opener.close || closer.open) && cl % 3 && !((ol + cl) % 3)) continue;
        const use = ol > 1 && cl > 1 ? 2 : 1;
        const inner = this.span(items.slice(open + 1, index));
        const node: MdastNode = {
          type: use > 1 ? "strong" : "emphasis",
          children: this.build(inner),
        };
        const group: Item = { kind: "node", value: "", start: opener.end - use, end: closer.start + use, node };
        const replacement: Item[] = [];
        opener.end -= use;
        opener.value = opener.value.slice(use);
        closer.start += use;
        closer.value = closer.value.slice(use);
        if (opener.end > opener.start) replacement.push(opener);
        replacement.push(group);
        let offset = 0;
        if (closer.end > closer.start) {
          replacement.push(closer);
          offset = 1;
        }
        items.splice(open, index - open + 1, ...replacement);
        index = open + replacement.length - offset - 1;
        break;
      }
    }
    return items;
  }

  // Mdast nodes from resolved items: neighbouring text joins into one node.
  private build(items: Item[]): MdastNode[] {
    const out: MdastNode[] = [];
    let text: MdastNode | null = null;
    for (const it of items) {
      if (it.kind === "node") {
        text = null;
        const node = it.node!;
        node.position = this.reader.pos(it.start, it.end);
        out.push(node);
        continue;
      }
      if (it.start === it.end) continue;
      if (text) {
        text.value = (text.value as string) + it.value;
        text.position!.end = this.reader.point(it.end);
      } else {
        text = { type: "text", value: it.value, position: this.reader.pos(it.start, it.end) };
        out.push(text);
      }
    }
    for (const n of out) if (n.type === "text" && LITERAL_LINK.test(n.value as string)) refuse();
    return out;
  }
}

// Delimiters left unpaired by a pass are text to the passes after it.
const dead = (items: Item[], markers: string): Item[] =>
  items.map((it) => (it.kind === "delim" && markers.includes(it.marker!) ? { ...it, kind: "text" } : it));

const unescape = (s: string) => s.replace(/\\([!-/:-@[-`{-~])/g, "$1");

function toText(nodes: MdastNode[]): string {
  let out = "";
  for (const n of nodes) {
    if (typeof n.value === "string") out += n.value;
    else if (n.type === "image") out += String(n.alt ?? "");
    else if (n.children) out += toText(n.children);
  }
  return out;
}
