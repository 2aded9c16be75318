// Copy, cut and paste in the long note. Copied Markdown closes the marks the
// selection cuts; pasted text takes the caret's block context.
import { EditorSelection, type EditorState, type Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import type { SyntaxNode } from "@lezer/common";
import { logError } from "../../shared/log";
import {
  pastedMarkdown,
  type PasteContainer,
  type PasteContext,
  type PastedContent,
} from "../interactions/pastedMarkdown";
import { detectMarkdownStyle } from "../markdown/style";
import { switchPastedListMarkers } from "./editing/paste/listMarkers";
import { leavesOf, headingLevel, type Leaf } from "./decorations/leaves";
import { pieceAt, pieceIndexField, pieceTree } from "./pieces";

const LONG_NOTE_MIME = "application/x-lirn-long-note";

const PROSE = (name: string) => name === "Paragraph" || name === "Task" || headingLevel(name) > 0;
const STYLED = new Set(["StrongEmphasis", "Emphasis", "Strikethrough", "InlineCode"]);
const MARKS: Record<string, string> = {
  StrongEmphasis: "EmphasisMark",
  Emphasis: "EmphasisMark",
  Strikethrough: "StrikethroughMark",
  InlineCode: "CodeMark",
};
const PREFIX = /^(?:[ \t]*>)*[ \t]*(?:(?:[-+*]|\d{1,9}[.)])[ \t]+(?:\[[ xX]\][ \t]+)?)?/;

// The leaf block holding `pos`, if any.
function leafAt(state: EditorState, pos: number): Leaf | null {
  const index = state.field(pieceIndexField);
  const i = pieceAt(index, pos);
  for (const leaf of leavesOf(pieceTree(state, i), index.starts[i]!))
    if (leaf.from <= pos && pos <= leaf.to) return leaf;
  return null;
}

function styledAround(state: EditorState, pos: number): { node: SyntaxNode; offset: number }[] {
  const index = state.field(pieceIndexField);
  const i = pieceAt(index, pos);
  const offset = index.starts[i]!;
  const out: { node: SyntaxNode; offset: number }[] = [];
  for (let n: SyntaxNode | null = pieceTree(state, i).resolveInner(pos - offset, 0); n; n = n.parent)
    if (STYLED.has(n.name) && n.from + offset < pos && pos < n.to + offset) out.push({ node: n, offset });
  return out;
}

// The selected part of a prose line, with the marks it cuts closed again.
function closedPart(state: EditorState, from: number, to: number): string {
  const text = state.doc.sliceString(from, to);
  if (!text) return "";
  const markText = (n: SyntaxNode, offset: number, last: boolean) => {
    const marks = n.getChildren(MARKS[n.name]!);
    const m = last ? marks[marks.length - 1] : marks[0];
    return m ? state.doc.sliceString(m.from + offset, m.to + offset) : "";
  };
  const opens = styledAround(state, from)
    .filter(({ node, offset }) => {
      const first = node.getChildren(MARKS[node.name]!)[0];
      return !first || first.to + offset <= from;
    })
    .reverse()
    .map(({ node, offset }) => markText(node, offset, false));
  const closes = styledAround(state, to)
    .filter(({ node, offset }) => {
      const marks = node.getChildren(MARKS[node.name]!);
      const last = marks[marks.length - 1];
      return !last || last.from + offset >= to;
    })
    .map(({ node, offset }) => markText(node, offset, true));
  return opens.join("") + text + closes.join("");
}

export function copiedMarkdown(state: EditorState, from: number, to: number): string {
  const doc = state.doc;
  const first = doc.lineAt(from).number;
  const last = doc.lineAt(to).number;
  const out: string[] = [];
  for (let n = first; n <= last; n++) {
    const line = doc.line(n);
    const a = Math.max(from, line.from);
    const b = Math.min(to, line.to);
    const leaf = leafAt(state, line.from + (line.length ? 0 : 0));
    let part: string;
    if (leaf && PROSE(leaf.name)) {
      const prefixLen = leaf.chain.length > 1 ? PREFIX.exec(line.text)![0].length : 0;
      const contentFrom = line.from + prefixLen;
      part = closedPart(state, Math.max(a, contentFrom), b);
      if (first !== last && part) part = line.text.slice(0, prefixLen) + part;
    } else part = doc.sliceString(a, b);
    if (n > first && part === "") continue;
    out.push(part);
  }
  return out.join("\n");
}

const escapeHtml = (s: string) =>
  s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

// Plain paragraphs for other programs; the Markdown travels as text/plain.
function copiedHtml(markdown: string): string {
  return markdown
    .split(/\n{2,}/)
    .map((p) => `<p>${escapeHtml(p).replace(/\n/g, "<br>")}</p>`)
    .join("");
}

function copy(view: EditorView, event: ClipboardEvent, cut: boolean): boolean {
  const sel = view.state.selection;
  if (sel.ranges.length !== 1 || sel.main.empty || !event.clipboardData) return false;
  const text = copiedMarkdown(view.state, sel.main.from, sel.main.to);
  event.clipboardData.clearData();
  event.clipboardData.setData("text/plain", text);
  event.clipboardData.setData(LONG_NOTE_MIME, "1");
  event.clipboardData.setData("text/html", copiedHtml(text));
  event.preventDefault();
  if (cut)
    view.dispatch({ changes: { from: sel.main.from, to: sel.main.to }, userEvent: "delete.cut", scrollIntoView: true });
  return true;
}

const NO_PASTE = new Set(["FencedCode", "CodeBlock", "BlockMath", "Table"]);
const BLOCK_PREFIX = /^(?:>[ \t]?)*(?:#{1,6}[ \t]+|(?:[-+*]|\d{1,9}[.)])[ \t]+(?:\[[ xX]\][ \t]+)?)?/;
const LONE_RULE = /^(?:\*\*\*|---|___)$/;
const blank = (s: string) => /^[ \t]*$/.test(s);

function pasteContext(state: EditorState, leaf: Leaf | null, from: number, to: number): PasteContext {
  const containers: PasteContainer[] = [];
  for (const node of leaf?.chain ?? []) {
    if (node.name === "Blockquote") containers.push({ kind: "quote" });
    if (node.name === "ListItem") {
      const mark = state.doc.sliceString(node.from, node.to).match(/^\s*((?:[-+*])|(\d{1,9})[.)])/);
      if (mark?.[2]) containers.push({ kind: "ordered", number: Number(mark[2]) });
      else containers.push({ kind: "bullet" });
    }
  }
  const line = state.doc.lineAt(from);
  const prefix = PREFIX.exec(line.text)![0].length;
  return {
    headingLevel: leaf ? headingLevel(leaf.name) || undefined : undefined,
    containers,
    textBefore: from > line.from + prefix,
    textAfter: to < state.doc.lineAt(to).to,
  };
}

// Inserts pasted text at the selection with the caret's block context.
export function insertPasted(view: EditorView, text: string, plain: boolean): void {
  const state = view.state;
  const { from, to } = state.selection.main;
  const doc = state.doc;
  const line = doc.lineAt(from);
  const leaf = leafAt(state, from);
  if (plain && LONE_RULE.test(text.trim()) && leaf && leaf.chain.length === 1 && !blank(line.text)) {
    const end = doc.lineAt(Math.max(leaf.from, leaf.to - (doc.sliceString(leaf.to - 1, leaf.to) === "\n" ? 1 : 0))).to;
    const nextBlank = end >= doc.length || blank(doc.lineAt(end + 1).text);
    const insert = `\n\n${text.trim()}${nextBlank ? "" : "\n"}`;
    view.dispatch({
      changes: { from: end, insert },
      selection: EditorSelection.range(end + 2, end + 2 + text.trim().length),
      userEvent: "input.paste",
      scrollIntoView: true,
    });
    return;
  }
  let lines = text.split("\n");
  const prefixText = PREFIX.exec(line.text)![0];
  if (plain) {
    if (from > line.from + prefixText.length) lines[0] = lines[0]!.replace(BLOCK_PREFIX, "");
    if (leaf && leaf.chain.length > 1 && lines.length > 1) {
      const quote = /^(?:[ \t]*>[ \t]?)*/.exec(line.text)![0];
      const indent = " ".repeat(Math.max(0, prefixText.length - quote.length));
      lines = lines.map((l, i) => (i === 0 ? l : blank(l) ? quote.trimEnd() : quote + indent + l));
    }
  }
  let insert = lines.join("\n");
  if (lines.length > 1 && blank(line.text)) {
    if (line.number > 1 && !blank(doc.line(line.number - 1).text)) insert = `\n${insert}`;
    if (line.number < doc.lines && !blank(doc.line(line.number + 1).text)) insert = `${insert}\n`;
  }
  view.dispatch({
    changes: { from, to, insert },
    selection: EditorSelection.cursor(from + insert.length),
    userEvent: "input.paste",
    scrollIntoView: true,
  });
}

function paste(view: EditorView, event: ClipboardEvent): boolean {
  const data = event.clipboardData;
  if (!data) return false;
  const state = view.state;
  const { from, to } = state.selection.main;
  const leaf = leafAt(state, from);
  if (leaf && leaf.chain.some((n) => NO_PASTE.has(n.name))) return false;
  const plainText = data.getData("text/plain").replace(/\r\n?/g, "\n");
  const html = data.getData("text/html");
  let code: { code: string; language: string } | null = null;
  try {
    const vscode = data.getData("vscode-editor-data");
    const mode = vscode ? (JSON.parse(vscode) as { mode?: string }).mode : undefined;
    if (mode && plainText) code = { code: plainText, language: mode };
  } catch {
    code = null;
  }
  event.preventDefault();
  if (data.getData(LONG_NOTE_MIME) === "1" || (!html && !code)) {
    insertPasted(view, plainText, true);
    return true;
  }
  const docBefore = state.doc;
  const content: PastedContent = code ?? { html, text: plainText };
  const context = pasteContext(state, leaf, from, to);
  pastedMarkdown(content, detectMarkdownStyle(state.doc.sliceString(0, Math.min(state.doc.length, 200_000))), context)
    .then((markdown) => {
      if (markdown === null || view.state.doc !== docBefore) return;
      insertPasted(view, switchPastedListMarkers(view.state, from, to, markdown), false);
    })
    .catch((error) => logError("paste failed", error));
  return true;
}

export function clipboardExtension(): Extension {
  return EditorView.domEventHandlers({
    copy: (event, view) => copy(view, event, false),
    cut: (event, view) => copy(view, event, true),
    paste: (event, view) => paste(view, event),
  });
}
