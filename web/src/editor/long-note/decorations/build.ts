// Builds the live decorations of the visible pieces: a line record per line
// (classes, gap, quote and indent depth), hidden syntax, styled runs, links
// and widgets. Pure over the editor state, so it can be tested without a view.
import { Decoration, type DecorationSet } from "@codemirror/view";
import { RangeSetBuilder, type EditorState, type Range, type Text } from "@codemirror/state";
import type { SyntaxNode } from "@lezer/common";
import { normaliseLabel } from "../grammar";
import { pieceAt, pieceIndexField, pieceRange, pieceTree } from "../pieces";
import { headingLevel, leavesOf, type ChainNode, type Leaf } from "./leaves";
import { gapAfter, gapAfterBlank, gapBetween, visibleBlankLines } from "./spacing";
import { ImageWidget, shownAlt, shownTitle } from "../blocks/imageWidget";
import { highlightRanges, type CodeLine } from "./codeHighlight";
import { BreakWidget, CodeHeadWidget, decodeEntity, MarkerWidget, MathWidget, TextWidget } from "./widgets";
import { orderedLabel } from "../../schema/orderedLabel";

interface LineRecord {
  classes: string[];
  gap: number;
  quote: number;
  indent: number;
}

export interface Built {
  decorations: DecorationSet;
  // Sorted, merged hidden and replaced ranges: the caret steps over them.
  atomic: [number, number][];
  // Escape positions: a caret inside a hidden run that holds one goes there.
  escapes: number[];
}

export interface BuildInput {
  state: EditorState;
  ranges: readonly { from: number; to: number }[];
  // Lines (their start) whose blank text stays visible: the caret's.
  caretLines: ReadonlySet<number>;
  // Wikilinks touched by the selection show their source.
  selection: readonly { from: number; to: number }[];
}

const hidden = Decoration.replace({});
const markCache = new Map<string, Decoration>();
const lineCache = new Map<string, Decoration>();
const anchorCache = new Map<string, Decoration>();

function mark(cls: string, attrs?: Record<string, string>): Decoration {
  const key = attrs ? `${cls}\u0000${JSON.stringify(attrs)}` : cls;
  let d = markCache.get(key);
  if (!d) markCache.set(key, (d = Decoration.mark({ class: cls, attributes: attrs })));
  if (markCache.size > 2000) markCache.clear();
  return d;
}

function anchor(href: string): Decoration {
  let d = anchorCache.get(href);
  if (!d) {
    if (anchorCache.size > 2000) anchorCache.clear();
    anchorCache.set(href, (d = Decoration.mark({ tagName: "a", attributes: { href, class: "ln-link" } })));
  }
  return d;
}

function lineDeco(rec: LineRecord): Decoration {
  const cls = rec.classes.join(" ");
  const key = `${cls}|${rec.gap}|${rec.quote}|${rec.indent}`;
  let d = lineCache.get(key);
  if (!d) {
    const style: string[] = [];
    if (rec.gap) style.push(`--gap: ${rec.gap}px`);
    if (rec.quote) style.push(`--quote: ${rec.quote}`);
    if (rec.indent) style.push(`--indent: ${rec.indent}`);
    const attributes: Record<string, string> = {};
    if (cls) attributes.class = cls;
    if (style.length) attributes.style = style.join("; ");
    if (lineCache.size > 2000) lineCache.clear();
    lineCache.set(key, (d = Decoration.line({ attributes })));
  }
  return d;
}

const BLOCK_SOURCE_FENCES = new Set(["mermaid", "svg"]);

export function fenceInfo(node: SyntaxNode, doc: Text, offset: number): string {
  const info = node.getChild("CodeInfo");
  return info
    ? doc
        .sliceString(info.from + offset, info.to + offset)
        .trim()
        .split(/\s+/)[0]!
        .toLowerCase()
    : "";
}

function isBlockSource(leaf: Pick<Leaf, "name" | "node" | "offset">, doc: Text, displayMath: boolean): boolean {
  if (leaf.name === "Table" || leaf.name === "BlockMath" || displayMath) return true;
  return leaf.name === "FencedCode" && BLOCK_SOURCE_FENCES.has(fenceInfo(leaf.node, doc, leaf.offset));
}

const PREFIX = /^(?:[ \t]*>)*[ \t]*/;
const BR = /^<br\s*\/?\s*>$/i;

class Collector {
  lines = new Map<number, LineRecord>();
  ranges: Range<Decoration>[] = [];
  hide: [number, number][] = [];
  atomicOnly: [number, number][] = [];
  escapes: number[] = [];
  // Shown empty lines: the caret may rest there although hidden runs touch on both sides.
  stops = new Set<number>();
  constructor(readonly state: EditorState) {}
  get doc() {
    return this.state.doc;
  }
  line(from: number): LineRecord {
    let rec = this.lines.get(from);
    if (!rec) this.lines.set(from, (rec = { classes: [], gap: 0, quote: 0, indent: 0 }));
    return rec;
  }
  hideRange(from: number, to: number) {
    if (to > from) this.hide.push([from, to]);
  }
  replace(from: number, to: number, deco: Decoration) {
    if (to < from) return;
    // A plugin may not replace a line break (a link or image written over two
    // lines): such a run keeps its source on screen.
    if (this.doc.sliceString(from, to).includes("\n")) return;
    this.ranges.push(deco.range(from, to));
    if (to > from) this.atomicOnly.push([from, to]);
  }
  markRange(from: number, to: number, deco: Decoration) {
    if (to > from) this.ranges.push(deco.range(from, to));
  }
}

const quoteDepth = (chain: readonly ChainNode[]) => chain.filter((n) => n.name === "Blockquote").length;
const listDepth = (chain: readonly ChainNode[]) => chain.filter((n) => n.name === "ListItem").length;

// The depth, up to 3, of the first quote of `chain` that `prev` does not share.
function quoteStart(prev: readonly ChainNode[] | null, chain: readonly ChainNode[]): number {
  let depth = 0;
  for (let i = 0; i < chain.length; i++) {
    const node = chain[i]!;
    if (node.name !== "Blockquote") continue;
    depth++;
    const shared = prev?.some((p) => p.name === node.name && p.from === node.from);
    if (!shared) return Math.min(depth, 3);
  }
  return 0;
}

function leafClass(leaf: Leaf, doc: Text): string[] {
  const level = headingLevel(leaf.name);
  if (level) return ["ln-h", `ln-h${level}`];
  const displayMath = !!leaf.chain[leaf.chain.length - 1]!.displayMath;
  if (isBlockSource(leaf, doc, displayMath)) return ["ln-block-source"];
  switch (leaf.name) {
    case "FencedCode":
    case "CodeBlock":
      return ["ln-code"];
    case "HTMLBlock":
    case "CommentBlock":
    case "ProcessingInstructionBlock":
      return ["ln-p", "ln-html"];
    case "HorizontalRule":
      return ["ln-hr"];
    case "LinkReference":
      return ["ln-collapse"];
    default:
      return ["ln-p"];
  }
}

function doLeaf(
  c: Collector,
  leaf: Leaf,
  gap: number,
  prevChain: readonly ChainNode[] | null,
  input: BuildInput,
  definitions: ReadonlyMap<string, string>,
) {
  const doc = c.doc;
  const first = doc.lineAt(leaf.from);
  const last = doc.lineAt(
    Math.max(leaf.from, leaf.to - (leaf.to > leaf.from && doc.sliceString(leaf.to - 1, leaf.to) === "\n" ? 1 : 0)),
  );
  const classes = leafClass(leaf, doc);
  const quote = quoteDepth(leaf.chain);
  const indent = listDepth(leaf.chain);
  const code = leaf.name === "FencedCode" || leaf.name === "CodeBlock";
  const source = classes[0] === "ln-block-source";
  const inList = indent > 0;
  const qs = quoteStart(prevChain, leaf.chain);
  let lastVisible = last.number;
  if ((leaf.name === "SetextHeading1" || leaf.name === "SetextHeading2") && last.number > first.number) {
    lastVisible = last.number - 1;
    const under = doc.line(last.number);
    const rec = c.line(under.from);
    rec.classes.push("ln-collapse");
    rec.quote = quote;
    rec.indent = indent;
    c.hideRange(under.from, under.to);
  }
  for (let n = first.number; n <= lastVisible; n++) {
    const line = doc.line(n);
    const rec = c.line(line.from);
    rec.classes.push(...classes);
    rec.quote = quote;
    rec.indent = indent;
    if (quote) rec.classes.push(`ln-q${Math.min(quote, 3)}`);
    if (inList && !code) rec.classes.push("ln-list");
    if (n === first.number) {
      rec.classes.push("ln-first");
      rec.gap = gap;
      if (qs) rec.classes.push(`ln-qs${qs}`);
    }
    if (n === lastVisible) rec.classes.push("ln-last");
    if (leaf.chain.length > 1 && !source) {
      const m = PREFIX.exec(line.text)!;
      let end = m[0].length;
      if (code) {
        // Keep the code's own indentation: only quote marks and the list's indent go.
        const quotes = /^(?:[ \t]*>[ \t]?)*/.exec(line.text)![0].length;
        let spaces = 0;
        while (spaces < 2 * indent && line.text[quotes + spaces] === " ") spaces++;
        end = quotes + spaces;
      }
      c.hideRange(line.from, line.from + end);
    }
    if (leaf.name === "HorizontalRule" || leaf.name === "LinkReference") c.hideRange(line.from, line.to);
  }
  if (leaf.name === "FencedCode" && !source) doFence(c, leaf, first.number, last.number, input.ranges);
  if (source) return;
  if (inList) doMarker(c, leaf, doc);
  if (leaf.name === "Paragraph" || leaf.name === "Task" || headingLevel(leaf.name)) {
    if (leaf.name === "Task" && /^\[[xX]\]/.test(doc.sliceString(leaf.from, leaf.from + 3)))
      for (let n = first.number; n <= last.number; n++) c.line(doc.line(n).from).classes.push("ln-done");
    if (leaf.name.startsWith("ATXHeading")) hideAtxMarks(c, leaf);
    if (leaf.name === "Paragraph") imageParagraph(c, leaf, first.from);
    inline(c, leaf.node, leaf.offset, input, definitions);
  }
}

// Where a code line's own text begins: after the quote marks and the list's indentation.
function codeTextStart(text: string, leaf: Leaf): number {
  if (leaf.chain.length <= 1) return 0;
  const quotes = /^(?:[ \t]*>[ \t]?)*/.exec(text)![0].length;
  const indent = listDepth(leaf.chain);
  let spaces = 0;
  while (spaces < 2 * indent && text[quotes + spaces] === " ") spaces++;
  return quotes + spaces;
}

function doFence(c: Collector, leaf: Leaf, firstLine: number, lastLine: number, visible: BuildInput["ranges"]) {
  const doc = c.doc;
  const head = doc.line(firstLine);
  const start = leaf.from;
  const info = leaf.node.getChild("CodeInfo");
  const language = info
    ? doc
        .sliceString(info.from + leaf.offset, info.to + leaf.offset)
        .trim()
        .split(/\s+/)[0]!
    : "";
  const headRec = c.line(head.from);
  headRec.classes = headRec.classes.filter((k) => k !== "ln-code");
  headRec.classes.unshift("ln-code-head");
  c.replace(start, head.to, Decoration.replace({ widget: new CodeHeadWidget(language) }));
  const marks = leaf.node.getChildren("CodeMark");
  const closing = marks.length > 1 ? marks[marks.length - 1]! : null;
  let bodyLast = lastLine;
  if (closing && lastLine > firstLine) {
    const close = doc.line(lastLine);
    if (closing.from + leaf.offset >= close.from) {
      const rec = c.line(close.from);
      rec.classes.push("ln-collapse");
      c.hideRange(close.from, close.to);
      bodyLast = lastLine - 1;
    }
  }
  const body: CodeLine[] = [];
  for (let n = firstLine + 1; n <= bodyLast; n++) {
    const line = doc.line(n);
    const rec = c.line(line.from);
    rec.classes.push("ln-pre");
    if (n === firstLine + 1) rec.classes.push("ln-code-first");
    if (n === bodyLast) rec.classes.push("ln-code-last");
    const start = codeTextStart(line.text, leaf);
    body.push({ from: line.from + start, text: line.text.slice(start) });
  }
  // The whole body is tokenized (a comment may span lines); marks go on the visible lines only.
  const onScreen = (l: CodeLine) => visible.some((r) => l.from <= r.to && l.from + l.text.length >= r.from);
  for (const r of highlightRanges(language, body, onScreen)) c.markRange(r.from, r.to, mark(r.classes));
}

function doMarker(c: Collector, leaf: Leaf, doc: Text) {
  // Only the first block of a list item carries its marker.
  let itemIndex = -1;
  for (let i = leaf.chain.length - 2; i >= 0; i--)
    if (leaf.chain[i]!.name === "ListItem") {
      itemIndex = i;
      break;
    }
  if (itemIndex < 0) return;
  const item = leaf.chain[itemIndex]!;
  const markNode = item.node.getChild("ListMark");
  if (!markNode) return;
  const markFrom = markNode.from + item.offset;
  const markTo = markNode.to + item.offset;
  if (doc.lineAt(markFrom).number !== doc.lineAt(leaf.from).number) return;
  let depth = 0;
  for (let i = 0; i <= itemIndex; i++)
    if (leaf.chain[i]!.name === "BulletList" || leaf.chain[i]!.name === "OrderedList") depth++;
  depth = Math.min(depth, 3);
  const list = leaf.chain[itemIndex - 1]!;
  let end = markTo;
  if (doc.sliceString(end, end + 1) === " ") end++;
  let kind: "bullet" | "ordered" | "checked" | "unchecked" = list.name === "OrderedList" ? "ordered" : "bullet";
  let label = "";
  if (leaf.name === "Task") {
    const task = leaf.node.getChild("TaskMarker");
    if (task) {
      kind = /x/i.test(doc.sliceString(task.from + leaf.offset, task.to + leaf.offset)) ? "checked" : "unchecked";
      end = task.to + leaf.offset;
      if (doc.sliceString(end, end + 1) === " ") end++;
    }
  } else if (kind === "ordered") {
    const firstItem = list.node.getChild("ListItem");
    const firstMark = firstItem?.getChild("ListMark");
    const start = firstMark
      ? parseInt(doc.sliceString(firstMark.from + list.offset, firstMark.to + list.offset), 10)
      : 1;
    let count = 0;
    for (let n = item.node.prevSibling; n; n = n.prevSibling) if (n.name === "ListItem") count++;
    label = orderedLabel((Number.isFinite(start) ? start : 1) + count, depth);
  }
  c.replace(markFrom, end, Decoration.replace({ widget: new MarkerWidget(kind, depth, label) }));
  c.line(doc.lineAt(leaf.from).from).classes.push("ln-item");
}

function hideAtxMarks(c: Collector, leaf: Leaf) {
  const doc = c.doc;
  const marks = leaf.node.getChildren("HeaderMark");
  const open = marks[0];
  if (open) {
    let to = open.to + leaf.offset;
    if (doc.sliceString(to, to + 1) === " ") to++;
    c.hideRange(open.from + leaf.offset, to);
  }
  const close = marks.length > 1 ? marks[marks.length - 1]! : null;
  if (close) {
    let from = close.from + leaf.offset;
    if (doc.sliceString(from - 1, from) === " ") from--;
    c.hideRange(from, close.to + leaf.offset);
  }
}

function imageParagraph(c: Collector, leaf: Leaf, lineFrom: number) {
  const first = leaf.node.firstChild;
  if (!first || first.name !== "Image" || first.from !== leaf.node.from) return;
  const only = first.to === leaf.node.to && !first.nextSibling;
  c.line(lineFrom).classes.push(only ? "ln-image" : "ln-image-lead");
}

const HIDDEN_MARKS = new Set([
  "EmphasisMark",
  "StrikethroughMark",
  "CodeMark",
  "HeaderMark",
  "LinkTitle",
  "LinkLabel",
  "LinkMark",
]);
const STYLED: Record<string, string> = {
  StrongEmphasis: "ln-strong",
  Emphasis: "ln-em",
  Strikethrough: "ln-del",
  InlineCode: "ln-code-inline",
};

const touches = (sel: readonly { from: number; to: number }[], from: number, to: number) =>
  sel.some((r) => r.from <= to && r.to >= from);

function linkHref(
  node: SyntaxNode,
  offset: number,
  doc: Text,
  definitions: ReadonlyMap<string, string>,
): string | null {
  const url = node.getChild("URL");
  let href: string | null;
  if (url) href = doc.sliceString(url.from + offset, url.to + offset).replace(/^<|>$/g, "");
  else {
    const label = node.getChild("LinkLabel");
    const marks = node.getChildren("LinkMark");
    const text = label
      ? doc.sliceString(label.from + offset + 1, label.to + offset - 1)
      : marks.length >= 2
        ? doc.sliceString(marks[0]!.to + offset, marks[1]!.from + offset)
        : "";
    const key = normaliseLabel(
      text || (marks.length >= 2 ? doc.sliceString(marks[0]!.to + offset, marks[1]!.from + offset) : ""),
    );
    href = definitions.get(key) ?? null;
  }
  if (href && /^www\./i.test(href)) href = `http://${href}`;
  return href;
}

function inline(
  c: Collector,
  parent: SyntaxNode,
  offset: number,
  input: BuildInput,
  definitions: ReadonlyMap<string, string>,
) {
  const doc = c.doc;
  for (let n = parent.firstChild; n; n = n.nextSibling) {
    const from = n.from + offset;
    const to = n.to + offset;
    const name = n.name;
    if (name === "Link") {
      const marks = n.getChildren("LinkMark");
      const open = marks[0];
      const close = marks[1];
      if (open && close) {
        const href = linkHref(n, offset, doc, definitions);
        if (href) c.markRange(open.to + offset, close.from + offset, anchor(href));
        c.hideRange(open.from + offset, open.to + offset);
        c.hideRange(close.from + offset, to);
      }
      inline(c, n, offset, input, definitions);
      continue;
    }
    if (name === "Image") {
      // Drawn as its figure when it has a source; the syntax stays otherwise.
      const marks = n.getChildren("LinkMark");
      const src = marks.length >= 2 ? linkHref(n, offset, doc, definitions) : null;
      if (src === null) {
        c.markRange(from, to, mark("ln-image-source"));
        continue;
      }
      const altFrom = marks[0]!.to + offset;
      const altTo = marks[1]!.from + offset;
      const title = n.getChild("LinkTitle");
      const image = {
        src: src.replace(/^<|>$/g, ""),
        alt: shownAlt(doc.sliceString(altFrom, altTo)),
        title: title ? shownTitle(doc.sliceString(title.from + offset, title.to + offset)) : "",
        length: to - from,
        altFrom: altFrom - from,
        altTo: altTo - from,
      };
      c.replace(from, to, Decoration.replace({ widget: new ImageWidget(image) }));
      continue;
    }
    if (name === "Autolink") {
      const url = n.getChild("URL");
      if (url) {
        const text = doc.sliceString(url.from + offset, url.to + offset);
        c.markRange(url.from + offset, url.to + offset, anchor(/^[\w.+-]+@/.test(text) ? `mailto:${text}` : text));
      }
      c.hideRange(from, from + 1);
      c.hideRange(to - 1, to);
      continue;
    }
    if (name === "URL") {
      const text = doc.sliceString(from, to);
      c.markRange(
        from,
        to,
        anchor(/^www\./i.test(text) ? `http://${text}` : /^[\w.+-]+@/.test(text) ? `mailto:${text}` : text),
      );
      continue;
    }
    if (name === "Wikilink") {
      const source = doc.sliceString(from, to);
      const m = /^\[\[([^\]|]+)(?:\|([^\]]+))?]]$/.exec(source);
      const target = (m?.[1] ?? "").trim();
      const label = (m?.[2] ?? "").trim() || target;
      const attrs = { "data-wikilink-target": target, "data-wikilink-label": label };
      if (touches(input.selection, from, to)) c.markRange(from, to, mark("lirn-wikilink", attrs));
      else {
        const bar = m?.[2] !== undefined ? from + 2 + m[1]!.length + 1 : from + 2;
        const labelFrom = m?.[2] !== undefined ? bar : from + 2;
        c.hideRange(from, labelFrom);
        c.hideRange(to - 2, to);
        c.markRange(labelFrom, to - 2, mark("lirn-wikilink", attrs));
      }
      continue;
    }
    if (name === "InlineMath") {
      const marks = n.getChildren("InlineMathMark");
      const tex = marks.length === 2 ? doc.sliceString(marks[0]!.to + offset, marks[1]!.from + offset) : "";
      c.replace(from, to, Decoration.replace({ widget: new MathWidget(tex, to - from) }));
      continue;
    }
    if (name === "Entity") {
      const ch = decodeEntity(doc.sliceString(from, to));
      if (ch !== null) c.replace(from, to, Decoration.replace({ widget: new TextWidget(ch, "ln-entity") }));
      continue;
    }
    if (name === "HTMLTag" || name === "Comment") {
      if (name === "HTMLTag" && BR.test(doc.sliceString(from, to)))
        c.replace(from, to, Decoration.replace({ widget: new BreakWidget() }));
      else c.markRange(from, to, mark("ln-html-inline"));
      continue;
    }
    if (name === "Escape") {
      c.hideRange(from, from + 1);
      c.escapes.push(from + 1);
      continue;
    }
    if (name === "HardBreak") {
      const end = doc.sliceString(to - 1, to) === "\n" ? to - 1 : to;
      c.hideRange(from, end);
      continue;
    }
    if (HIDDEN_MARKS.has(name)) {
      c.hideRange(from, to);
      continue;
    }
    const cls = STYLED[name];
    if (cls) c.markRange(from, to, mark(cls));
    if (name === "InlineCode") {
      for (const m of n.getChildren("CodeMark")) c.hideRange(m.from + offset, m.to + offset);
      continue;
    }
    if (n.firstChild) inline(c, n, offset, input, definitions);
  }
}

export const isBlankText = (text: string) => /^[ \t]*$/.test(text.replace(/^(?:[ \t]*>)+/, ""));

// A run of blank lines between `prev` (or the start) and `next` (or the end).
function doRun(
  c: Collector,
  firstLine: number,
  lastLine: number,
  prev: readonly ChainNode[] | null,
  next: readonly ChainNode[] | null,
  nextIsBoundary: boolean,
  input: BuildInput,
): boolean {
  const doc = c.doc;
  const n = lastLine - firstLine + 1;
  if (n <= 0) return false;
  let where: "between" | "start" | "end" = "between";
  if (!prev && firstLine === 1) where = "start";
  else if (!next && lastLine === doc.lines) where = "end";
  let visible = new Set(visibleBlankLines(n, where).map((i) => firstLine + i));
  if (
    prev &&
    next &&
    !nextIsBoundary &&
    prev.length > 1 &&
    next.length > 1 &&
    prev[0]!.name === next[0]!.name &&
    prev[0]!.from === next[0]!.from
  )
    visible = new Set();
  for (let k = firstLine; k <= lastLine; k++) if (input.caretLines.has(doc.line(k).from)) visible.add(k);
  let firstVisible = true;
  let prevVisibleEnd = firstLine > 1 ? doc.line(firstLine - 1).to : -1;
  // The end of the line above stays a caret stop: the skip over the run must not
  // swallow it together with hidden syntax or a figure that ends there.
  if (prevVisibleEnd >= 0) c.stops.add(prevVisibleEnd);
  for (let k = firstLine; k <= lastLine; k++) {
    const line = doc.line(k);
    const rec = c.line(line.from);
    if (visible.has(k)) {
      rec.classes.push("ln-p", "ln-empty");
      const q = /^(?:[ \t]*>)*/.exec(line.text)![0].split(">").length - 1;
      if (q) {
        rec.quote = q;
        rec.classes.push(`ln-q${Math.min(q, 3)}`);
      }
      rec.gap = firstVisible ? (prev ? gapAfter(prev) : 0) : 16;
      firstVisible = false;
      if (prevVisibleEnd >= 0 && line.from - prevVisibleEnd > 1) c.atomicOnly.push([prevVisibleEnd, line.from]);
      c.stops.add(line.to);
      prevVisibleEnd = line.to;
    } else {
      rec.classes.push("ln-collapse");
      c.hideRange(line.from, line.to);
    }
  }
  const after = lastLine < doc.lines ? doc.line(lastLine + 1).from : doc.length;
  if (prevVisibleEnd >= 0 && after - prevVisibleEnd > 1 && lastLine < doc.lines)
    c.atomicOnly.push([prevVisibleEnd, after]);
  return visible.size > 0;
}

function leavesOfPiece(state: EditorState, i: number): readonly Leaf[] {
  const index = state.field(pieceIndexField);
  return leavesOf(pieceTree(state, i), index.starts[i]!);
}

export function buildDecorations(input: BuildInput): Built {
  const { state } = input;
  const doc = state.doc;
  const index = state.field(pieceIndexField);
  const c = new Collector(state);
  const pieces = new Set<number>();
  for (const r of input.ranges) for (let i = pieceAt(index, r.from); i <= pieceAt(index, r.to); i++) pieces.add(i);
  const order = [...pieces].sort((a, b) => a - b);
  for (const i of order) {
    const { from } = pieceRange(index, i, doc);
    const leaves = leavesOfPiece(state, i);
    let prev: readonly ChainNode[] | null = null;
    if (i > 0) {
      const before = leavesOfPiece(state, i - 1);
      prev = before.length ? before[before.length - 1]!.chain : null;
    }
    let line = doc.lineAt(from).number;
    for (const leaf of leaves) {
      const leafLine = doc.lineAt(leaf.from).number;
      // Blocks off screen only pass their chain on to the next block.
      const seen = input.ranges.some((r) => leaf.to >= r.from && doc.line(line).from <= r.to);
      let blankShown = false;
      if (leafLine > line && seen) blankShown = doRun(c, line, leafLine - 1, prev, leaf.chain, false, input);
      const gap = blankShown ? gapAfterBlank(leaf.chain) : gapBetween(prev, leaf.chain);
      if (seen) doLeaf(c, leaf, gap, prev, input, index.definitions);
      prev = leaf.chain;
      const end =
        leaf.to > leaf.from
          ? doc.lineAt(leaf.to - (doc.sliceString(leaf.to - 1, leaf.to) === "\n" ? 1 : 0)).number
          : leafLine;
      line = Math.max(line, end + 1);
    }
    // Blank lines up to the next piece or the end of the document.
    const endLine = i + 1 < index.starts.length ? doc.lineAt(index.starts[i + 1]!).number - 1 : doc.lines;
    if (line <= endLine) {
      // Lines that are not blank here belong to no leaf (e.g. stray container marks); leave them plain.
      let k = line;
      while (k <= endLine && isBlankText(doc.line(k).text)) k++;
      if (k > line)
        doRun(c, line, k - 1, prev, i + 1 < index.starts.length ? [] : null, i + 1 < index.starts.length, input);
    }
  }
  return finish(c);
}

// A hidden run split at the line breaks it holds, which stay.
function withinLines(doc: Text, from: number, to: number): [number, number][] {
  const out: [number, number][] = [];
  while (from < to) {
    const end = Math.min(to, doc.lineAt(from).to);
    if (end > from) out.push([from, end]);
    from = end + 1;
  }
  return out;
}

function finish(c: Collector): Built {
  // Merge overlapping hidden ranges, then sort every decoration.
  c.hide.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  const joined: [number, number][] = [];
  for (const r of c.hide) {
    const last = joined[joined.length - 1];
    if (last && r[0] <= last[1]) last[1] = Math.max(last[1], r[1]);
    else joined.push([r[0], r[1]]);
  }
  const merged = joined.flatMap(([from, to]) => withinLines(c.doc, from, to));
  const replaced = c.ranges.filter((r) => (r.value as Decoration & { widget?: unknown }).spec.widget !== undefined);
  // A hidden range may not cut into a widget: drop hidden parts that overlap one.
  const all: Range<Decoration>[] = [];
  for (const [from, to] of merged) {
    if (replaced.some((r) => r.from < to && r.to > from)) {
      let cursor = from;
      for (const r of replaced.filter((x) => x.from < to && x.to > from).sort((a, b) => a.from - b.from)) {
        if (r.from > cursor) all.push(hidden.range(cursor, r.from));
        cursor = Math.max(cursor, r.to);
      }
      if (cursor < to) all.push(hidden.range(cursor, to));
    } else all.push(hidden.range(from, to));
  }
  for (const [from, rec] of c.lines) all.push(lineDeco(rec).range(from));
  // Marks may not overlap replaced ranges partially; CodeMirror splits them.
  all.push(...c.ranges);
  all.sort((a, b) => a.from - b.from || a.value.startSide - b.value.startSide || a.to - b.to);
  const builder = new RangeSetBuilder<Decoration>();
  for (const r of all) builder.add(r.from, r.to, r.value);
  const atomic = [...joined, ...c.atomicOnly].sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  const atomicMerged: [number, number][] = [];
  for (const r of atomic) {
    const last = atomicMerged[atomicMerged.length - 1];
    if (last && (r[0] < last[1] || (r[0] === last[1] && !c.stops.has(r[0])))) last[1] = Math.max(last[1], r[1]);
    else atomicMerged.push([r[0], r[1]]);
  }
  return { decorations: builder.finish(), atomic: atomicMerged, escapes: c.escapes.sort((a, b) => a - b) };
}
