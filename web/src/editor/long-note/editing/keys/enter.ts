// Enter, Shift-Enter and Mod-Enter over the visible block structure.
import type { ChangeSpec, EditorState } from "@codemirror/state";
import { commandAfterDelete, command, type Plan } from "../edit";
import { splitMarkers } from "../inline/openMarks";
import { contentStart, headingShape, isBlank, isQuoteOnly, listItemShape, quotePrefix } from "../lineShape";
import { blockAt, headingLevel, innermost, isCode, isObject, type BlockContext } from "../syntax";
import { itemAt, outdentItemPlan, parentItem, renumberAt, type Item } from "./lists";

function caretAtContent(state: EditorState, pos: number): number {
  const line = state.doc.lineAt(pos);
  return Math.max(pos, line.from + contentStart(line.text));
}

/** Inserts `before` + `after` at pos, putting the caret between... or after all of it. */
function insertAt(pos: number, text: string, caretOffset = text.length, userEvent = "input"): Plan {
  return { changes: { from: pos, insert: text }, anchor: pos + caretOffset, userEvent };
}

function splitWithMarks(state: EditorState, pos: number, brk: string): Plan {
  const { close, reopen } = splitMarkers(state, pos);
  const text = close + brk + reopen;
  return insertAt(pos, text);
}

function nextItemMarker(item: Item): string {
  const { shape } = item;
  const bullet = shape.number !== null ? `${shape.number + 1}${shape.delimiter}` : shape.bullet;
  return shape.quotes + shape.indent + bullet + (shape.space || " ");
}

function itemIsEmpty(state: EditorState, item: Item): boolean {
  const text = state.sliceDoc(item.line.from + item.shape.contentFrom, item.node.to);
  return isBlank(text) && item.line.to >= item.node.to;
}

function enterInItem(state: EditorState, pos: number, item: Item): Plan | true {
  if (itemIsEmpty(state, item)) {
    if (parentItem(item, state)) return outdentItemPlan(state, item) ?? true;
    return endList(state, item);
  }
  const at = caretAtContent(state, pos);
  const line = state.doc.lineAt(at);
  const rest = state.sliceDoc(at, item.node.to);
  let task = "";
  if (item.shape.task) task = /\[[xX]\]/.test(item.shape.task) && !isBlank(rest) ? "[x] " : "[ ] ";
  const prefix = nextItemMarker(item) + task;
  const { close, reopen } = splitMarkers(state, at);
  // Leading spaces of the moved text would become indentation.
  let skip = 0;
  while (state.sliceDoc(at + skip, at + skip + 1) === " " && at + skip < line.to) skip++;
  const text = close + "\n" + prefix + reopen;
  const lineNo = line.number;
  return {
    changes: { from: at, to: at + skip, insert: text },
    anchor: at + text.length,
    after: (s) =>
      item.shape.number !== null && lineNo + 1 <= s.doc.lines ? renumberAt(s, s.doc.line(lineNo + 1).from) : [],
  };
}

/** An empty top-level item: its line becomes an empty line between blank lines, closing the list. */
function endList(state: EditorState, item: Item): Plan {
  const line = item.line;
  const q = item.shape.quotes.trimEnd();
  const changes: ChangeSpec[] = [{ from: line.from, to: line.to, insert: q }];
  let anchorShift = 0;
  const prev = line.number > 1 ? state.doc.line(line.number - 1) : null;
  if (prev && !isBlank(prev.text.slice(quotePrefix(prev.text).length))) {
    changes.push({ from: line.from, insert: q + "\n" });
    anchorShift = q.length + 1;
  }
  const next = line.number < state.doc.lines ? state.doc.line(line.number + 1) : null;
  let followLine: number | null = null;
  if (next && !isBlank(next.text.slice(quotePrefix(next.text).length))) {
    changes.push({ from: line.to, insert: "\n" + q });
    followLine = line.number + 2 + (anchorShift ? 1 : 0);
  }
  return {
    changes,
    anchor: line.from + anchorShift + q.length,
    after: (s) =>
      followLine !== null && followLine <= s.doc.lines ? renumberAt(s, s.doc.line(followLine).from, 1) : [],
  };
}

function enterInQuote(state: EditorState, pos: number): Plan {
  const line = state.doc.lineAt(pos);
  const prefix = quotePrefix(line.text);
  if (isQuoteOnly(line.text) || (isBlank(state.sliceDoc(pos, line.to)) && isBlank(line.text.slice(prefix.length)))) {
    // Leave the quote: drop the quote-only lines above, then a paragraph break.
    let first = line.number;
    while (first > 1 && isQuoteOnly(state.doc.line(first - 1).text)) first--;
    const from = first > 1 ? state.doc.line(first - 1).to : 0;
    const outer = prefix.replace(/[ \t]*>[ \t]?$/, "");
    const insert = first > 1 ? "\n" + outer.trimEnd() + "\n" + outer : outer;
    return { changes: { from, to: line.to, insert }, anchor: from + insert.length };
  }
  const at = Math.max(pos, line.from + prefix.length);
  return splitWithMarks(state, at, "\n" + prefix.trimEnd() + "\n" + prefix);
}

function enterInHeading(state: EditorState, pos: number, level: number): Plan {
  const line = state.doc.lineAt(pos);
  const shape = headingShape(line.text);
  if (!shape) return insertAt(pos, "\n\n");
  const content = line.from + shape.contentFrom;
  const tail = state.sliceDoc(pos, line.to);
  if (pos <= content) {
    const q = quotePrefix(line.text);
    return {
      changes: { from: line.from, insert: q + "\n" + q.trimEnd() + "\n" },
      anchor: content + q.length * 2 + 2 - (q.length - q.trimEnd().length),
    };
  }
  if (/^[ \t]*(?:#+[ \t]*)?$/.test(tail) && !/[^ \t#]/.test(tail)) return insertAt(line.to, "\n\n");
  const q = quotePrefix(line.text);
  return splitWithMarks(state, pos, "\n\n" + q + "#".repeat(level) + " ");
}

function enterInParagraph(state: EditorState, pos: number, ctx: BlockContext): Plan {
  const line = state.doc.lineAt(pos);
  const content = line.from + contentStart(line.text);
  const leafFrom = ctx.leaf?.from ?? line.from;
  const firstLine = state.doc.lineAt(leafFrom).number === line.number;
  const q = quotePrefix(line.text);
  if (pos <= content && firstLine)
    return { changes: { from: content, insert: "\n\n" + q }, anchor: content + 2 + q.length };
  if (pos <= content && !firstLine) {
    const prev = state.doc.line(line.number - 1);
    const { close, reopen } = splitMarkers(state, prev.to);
    const insert = close + "\n" + q.trimEnd() + "\n" + q + reopen;
    return { changes: { from: prev.to, to: content, insert }, anchor: prev.to + insert.length };
  }
  return splitWithMarks(state, pos, "\n" + q.trimEnd() + "\n" + q);
}

/** Removes list-continuation spaces on a blank line under a top-level item, ending the list. */
function endListFromSpaces(state: EditorState, pos: number): Plan | null {
  const line = state.doc.lineAt(pos);
  if (line.text.length < 2 || !/^ +$/.test(line.text)) return null;
  let n = line.number - 1;
  while (n >= 1 && isBlank(state.doc.line(n).text)) n--;
  if (n < 1 || n === line.number - 1) return null;
  for (let i = n; i >= 1; i--) {
    const text = state.doc.line(i).text;
    const shape = listItemShape(text);
    if (shape && !shape.quotes && !shape.indent) {
      if (line.text.length < shape.width) return null;
      const follow = line.number + 1;
      return {
        changes: { from: line.from, to: line.to },
        anchor: line.from,
        after: (s) =>
          follow <= s.doc.lines && !isBlank(s.doc.line(follow).text) ? renumberAt(s, s.doc.line(follow).from, 1) : [],
      };
    }
    if (!/^[ \t]/.test(text) && !isBlank(text)) return null;
  }
  return null;
}

function enterPlan(state: EditorState): Plan | true {
  const pos = state.selection.main.head;
  const ctx = blockAt(state, pos);
  const leaf = ctx.leaf;
  if (leaf && isCode(leaf.name)) {
    const line = state.doc.lineAt(pos);
    return insertAt(pos, "\n" + quotePrefix(line.text));
  }
  if (leaf && isObject(leaf.name)) return true;
  const inner = innermost(ctx);
  if (inner?.name === "ListItem" || inner?.name === "BulletList" || inner?.name === "OrderedList") {
    const item = itemAt(state, pos);
    if (item) return enterInItem(state, pos, item);
  }
  if (inner?.name === "Blockquote") return enterInQuote(state, pos);
  if (leaf && headingLevel(leaf.name)) {
    if (leaf.name.startsWith("Setext")) return insertAt(pos, "\n\n");
    return enterInHeading(state, pos, headingLevel(leaf.name));
  }
  if (leaf) return enterInParagraph(state, pos, ctx);
  return endListFromSpaces(state, pos) ?? insertAt(pos, "\n\n");
}

function shiftEnterPlan(state: EditorState): Plan | true {
  const pos = state.selection.main.head;
  const ctx = blockAt(state, pos);
  const leaf = ctx.leaf;
  if (leaf && (isCode(leaf.name) || headingLevel(leaf.name))) return enterPlan(state);
  if (leaf && isObject(leaf.name)) return true;
  const line = state.doc.lineAt(pos);
  const q = quotePrefix(line.text);
  const inner = innermost(ctx);
  const item = inner?.name === "ListItem" ? itemAt(state, pos) : null;
  if (item || inner?.name === "Blockquote") {
    const prefix = item ? item.shape.quotes + " ".repeat(item.shape.indent.length + item.shape.width) : q;
    const at = caretAtContent(state, pos);
    return splitWithMarks(state, at, "\n" + prefix.trimEnd() + "\n" + prefix);
  }
  const content = line.from + contentStart(line.text);
  if (pos <= content && leaf && state.doc.lineAt(leaf.from).number !== line.number) return true;
  return splitWithMarks(state, Math.max(pos, content), "\n" + q);
}

export function modEnterPlan(state: EditorState): Plan {
  const pos = state.selection.main.head;
  const ctx = blockAt(state, pos);
  // The list when in a list item, else the innermost quote, else the leaf block.
  let target = ctx.leaf ?? null;
  let outerPrefixFrom: number | null = null;
  for (let i = 0; i < ctx.chain.length; i++) {
    const c = ctx.chain[i];
    if (c && (c.name === "BulletList" || c.name === "OrderedList")) {
      target = c;
      outerPrefixFrom = c.from;
      break;
    }
  }
  if (outerPrefixFrom === null) {
    const inner = innermost(ctx);
    if (inner?.name === "Blockquote") target = inner;
  }
  const end = target ? target.to : state.doc.lineAt(pos).to;
  const endLine = state.doc.lineAt(end);
  const at = endLine.to;
  let prefix = quotePrefix(endLine.text);
  if (target?.name === "Blockquote") prefix = prefix.replace(/[ \t]*>[ \t]?$/, "");
  else if (target && (target.name === "BulletList" || target.name === "OrderedList"))
    prefix = quotePrefix(state.doc.lineAt(target.from).text);
  const insert = "\n" + prefix.trimEnd() + "\n" + prefix;
  return insertAt(at, insert);
}

export const insertNewlineLongNote = commandAfterDelete(enterPlan);
export const insertSoftBreak = commandAfterDelete(shiftEnterPlan);
export const exitContainer = command(modEnterPlan);
