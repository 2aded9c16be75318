// Block-aware Backspace and Delete with an empty selection.
import type { EditorState, Line } from "@codemirror/state";
import { command, type Plan } from "../edit";
import { contentStart, dropOneQuote, headingShape, isBlank, listItemShape, quotePrefix } from "../lineShape";
import { blockAt, innermost, isCode, isHeading, isObject, nextLeaf, previousLeaf, type BlockNode } from "../syntax";
import { itemAt, outdentItemPlan } from "./lists";

function bare(line: Line): string {
  return line.text.slice(quotePrefix(line.text).length);
}

function blankBetween(state: EditorState, fromLine: number, toLine: number): number {
  let n = 0;
  for (let i = fromLine; i <= toLine; i++) if (isBlank(bare(state.doc.line(i)))) n++;
  return n;
}

/** The selected horizontal rule line, if the selection is exactly one. */
export function selectedRule(state: EditorState): Line | null {
  const sel = state.selection.main;
  if (sel.empty) return null;
  const line = state.doc.lineAt(sel.from);
  if (sel.from !== line.from || sel.to !== line.to) return null;
  const leaf = blockAt(state, line.from).leaf;
  return leaf?.name === "HorizontalRule" ? line : null;
}

/** Removes a selected rule and the blank lines that would double up. */
function deleteRulePlan(state: EditorState, event: string): Plan | null {
  const rule = selectedRule(state);
  if (!rule) return null;
  const doc = state.doc;
  let from = rule.from;
  let to = rule.to < doc.length ? rule.to + 1 : rule.to;
  const above = rule.number > 1 ? doc.line(rule.number - 1) : null;
  if (!above || isBlank(bare(above))) {
    let n = rule.number + 1;
    while (n <= doc.lines && isBlank(bare(doc.line(n)))) n++;
    to = n <= doc.lines ? doc.line(n).from : doc.length;
    if (!above && n > doc.lines) from = 0;
    if (above && n > doc.lines) from = above.from;
  }
  return { changes: { from, to }, anchor: from, userEvent: event };
}

function selectObject(state: EditorState, leaf: BlockNode): Plan {
  if (isCode(leaf.name)) {
    const last = state.doc.lineAt(leaf.to);
    const fenced = leaf.name === "FencedCode" && last.number > state.doc.lineAt(leaf.from).number;
    const target = fenced ? state.doc.line(last.number - 1) : last;
    return { changes: [], anchor: target.to, userEvent: "select" };
  }
  const first = state.doc.lineAt(leaf.from);
  return { changes: [], anchor: first.from, head: state.doc.lineAt(leaf.to).to, userEvent: "select" };
}

function backspaceBlank(state: EditorState, line: Line): Plan | true {
  const doc = state.doc;
  if (line.number === 1) {
    if (doc.lines === 1) return true;
    return { changes: { from: 0, to: doc.line(2).from }, anchor: 0, userEvent: "delete.backward" };
  }
  let a = line.number;
  while (a > 1 && isBlank(bare(doc.line(a - 1)))) a--;
  let b = line.number;
  while (b < doc.lines && isBlank(bare(doc.line(b + 1)))) b++;
  const n = b - a + 1;
  const pos = state.selection.main.head;
  if (line.number - a >= 4 && pos === line.from) {
    const prev = doc.line(line.number - 2);
    return { changes: { from: prev.to, to: line.from - 1 + 0 }, anchor: prev.to, userEvent: "delete.backward" };
  }
  if (b === doc.lines) {
    const keep = Math.max(0, n - 2);
    const from = doc.line(a - 1).to;
    const insert = "\n".repeat(keep);
    return { changes: { from, to: doc.length, insert }, anchor: keep ? from + 1 : from, userEvent: "delete.backward" };
  }
  if (a === 1) return true;
  const above = doc.line(a - 1);
  const below = doc.line(b + 1);
  const aboveInList = itemAt(state, above.to) !== null;
  const closeUp = aboveInList && listItemShape(below.text) !== null;
  const keep = closeUp ? 0 : n >= 3 ? n - 2 : 1;
  const prefix = quotePrefix(above.text).trimEnd();
  const insert = "\n" + Array.from({ length: keep }, () => prefix + "\n").join("");
  const leaf = blockAt(state, above.to).leaf;
  let anchor = above.to;
  if (leaf && leaf.name === "FencedCode") {
    const last = doc.lineAt(leaf.to);
    if (last.number > doc.lineAt(leaf.from).number + 1) anchor = doc.line(last.number - 1).to;
  }
  return { changes: { from: above.to, to: below.from, insert }, anchor, userEvent: "delete.backward" };
}

function backspacePlan(state: EditorState): Plan | null | true {
  const sel = state.selection.main;
  if (!sel.empty) return deleteRulePlan(state, "delete.selection");
  const pos = sel.head;
  const doc = state.doc;
  const line = doc.lineAt(pos);
  const ctx = blockAt(state, pos);
  const leaf = ctx.leaf;

  if (leaf && isCode(leaf.name)) {
    const first = doc.lineAt(leaf.from);
    const fenced = leaf.name === "FencedCode";
    const bodyFirst = fenced ? first.number + 1 : first.number;
    if (line.number !== bodyFirst || pos > line.from + quotePrefix(line.text).length) return null;
    const last = doc.lineAt(leaf.to);
    const bodyLast =
      fenced && /^(?:[ \t]*>[ \t]?)*[ \t]*(```|~~~)/.test(last.text) && last.number > first.number
        ? last.number - 1
        : last.number;
    let allBlank = true;
    for (let i = bodyFirst; i <= bodyLast; i++) if (!isBlank(bare(doc.line(i)))) allBlank = false;
    if (allBlank)
      return { changes: { from: first.from, to: last.to }, anchor: first.from, userEvent: "delete.backward" };
    const prev = previousLeaf(state, leaf.from);
    if (!prev) return true;
    const gapLines = blankBetween(state, doc.lineAt(prev.to).number + 1, first.number - 1);
    if (gapLines >= 3) {
      const at = doc.line(first.number - 1);
      return {
        changes: { from: doc.line(first.number - 2).from, to: at.from },
        anchor: pos - (at.from - doc.line(first.number - 2).from),
        userEvent: "delete.backward",
      };
    }
    if (prev.name === "Paragraph" && !quotePrefix(line.text)) {
      // The code's first line joins the paragraph; the code keeps the rest.
      const text = line.text;
      const to = bodyFirst === bodyLast && fenced ? last.to : line.to + 1;
      const anchor = prev.to;
      if (bodyFirst === bodyLast && fenced)
        return {
          changes: [
            { from: prev.to, insert: text },
            { from: first.from - (first.from > 0 ? 1 : 0), to },
          ],
          anchor,
          userEvent: "delete.backward",
        };
      return {
        changes: [
          { from: prev.to, insert: text },
          { from: line.from, to },
        ],
        anchor,
        userEvent: "delete.backward",
      };
    }
    return selectObject(state, prev);
  }

  if (!leaf && isBlank(bare(line))) {
    const item = itemAt(state, pos);
    if (item && line.number > item.line.number) {
      // A blank continuation line of an item: back to the item's text.
      const prev = doc.line(line.number - 1);
      return { changes: { from: prev.to, to: line.to }, anchor: prev.to, userEvent: "delete.backward" };
    }
    if (quotePrefix(line.text) && line.number > 1 && quotePrefix(doc.line(line.number - 1).text)) {
      const prev = doc.line(line.number - 1);
      return { changes: { from: prev.to, to: line.to }, anchor: prev.to, userEvent: "delete.backward" };
    }
    if (!listItemShape(line.text)) return backspaceBlank(state, line);
  }

  const content = line.from + contentStart(line.text);
  if (pos > content) return null;

  const shape = listItemShape(line.text);
  const item = itemAt(state, pos);
  if (shape && item && item.line.number === line.number) return outdentItemPlan(state, item);

  const heading = headingShape(line.text);
  if (heading && leaf && isHeading(leaf.name)) {
    return {
      changes: { from: line.from + heading.prefix.length, to: content },
      anchor: line.from + heading.prefix.length,
      userEvent: "delete.backward",
    };
  }

  if (leaf && doc.lineAt(leaf.from).number !== line.number) {
    const prev = doc.line(line.number - 1);
    return { changes: { from: prev.to, to: content }, anchor: prev.to, userEvent: "delete.backward" };
  }

  const inner = innermost(ctx);
  const q = quotePrefix(line.text);
  if (inner?.name === "Blockquote" && leaf && doc.lineAt(inner.from).number === line.number) {
    // The quote's first block leaves the quote.
    const changes = [];
    const lastLine = doc.lineAt(leaf.to).number;
    for (let i = line.number; i <= lastLine; i++) {
      const l = doc.line(i);
      const dropped = dropOneQuote(l.text);
      if (dropped !== l.text) changes.push({ from: l.from, to: l.from + (l.text.length - dropped.length) });
    }
    return { changes, anchor: state.changes(changes).mapPos(content, -1), userEvent: "delete.backward" };
  }

  if (leaf && !shape && !heading && line.text[q.length] === " ") {
    return {
      changes: { from: line.from + q.length, to: line.from + q.length + 1 },
      anchor: content - 1,
      userEvent: "delete.backward",
    };
  }

  const start = leaf ? leaf.from : pos;
  const prev = previousLeaf(state, start);
  if (!prev) return true;
  const prevLine = doc.lineAt(prev.to);
  const gap = blankBetween(state, prevLine.number + 1, line.number - 1);
  if (gap >= 3) {
    const a = doc.line(line.number - 2);
    return {
      changes: { from: a.from, to: line.from },
      anchor: pos - (line.from - a.from),
      userEvent: "delete.backward",
    };
  }
  if (isObject(prev.name) || isCode(prev.name)) return selectObject(state, prev);
  if (prev.name === "Paragraph" || prev.name === "Task" || isHeading(prev.name)) {
    const end = prev.name.startsWith("Setext") ? doc.lineAt(prev.from).to : prevLine.to;
    return { changes: { from: end, to: content }, anchor: end, userEvent: "delete.backward" };
  }
  return null;
}

function deleteForwardPlan(state: EditorState): Plan | null | true {
  const sel = state.selection.main;
  if (!sel.empty) return deleteRulePlan(state, "delete.selection");
  const pos = sel.head;
  const doc = state.doc;
  const line = doc.lineAt(pos);
  if (pos !== line.to || line.number === doc.lines) return null;
  const ctx = blockAt(state, pos);
  const leaf = ctx.leaf;
  if (leaf && isCode(leaf.name)) {
    return null;
  }
  if (!leaf && isBlank(bare(line))) {
    let a = line.number;
    while (a > 1 && isBlank(bare(doc.line(a - 1)))) a--;
    let b = line.number;
    while (b < doc.lines && isBlank(bare(doc.line(b + 1)))) b++;
    if (b === doc.lines) return true;
    const below = doc.line(b + 1);
    const keep = a === 1 ? 0 : 1;
    const from = a === 1 ? 0 : doc.line(a - 1).to;
    const insert = a === 1 ? "" : "\n" + quotePrefix(line.text).trimEnd() + "\n";
    const target = below.from + contentStart(below.text);
    const changes = { from, to: below.from, insert };
    void keep;
    return { changes, anchor: state.changes(changes).mapPos(target, 1), userEvent: "delete.forward" };
  }
  const shape = listItemShape(line.text);
  const next = nextLeaf(state, leaf ? leaf.to : pos);
  if (shape && isBlank(line.text.slice(shape.contentFrom)) && next) {
    const nl = doc.lineAt(next.from);
    return { changes: { from: pos, to: nl.from + contentStart(nl.text) }, anchor: pos, userEvent: "delete.forward" };
  }
  if (!leaf || leaf.to !== pos || !next) return null;
  const nl = doc.lineAt(next.from);
  const gap = blankBetween(state, line.number + 1, nl.number - 1);
  if (gap >= 3)
    return { changes: { from: line.to, to: doc.line(line.number + 2).to }, anchor: pos, userEvent: "delete.forward" };
  if (isObject(next.name)) return selectObject(state, next);
  if (next.name === "FencedCode" && !isBlank(line.text)) {
    // Pull the code lines into the paragraph, joined by spaces.
    const first = doc.lineAt(next.from);
    const last = doc.lineAt(next.to);
    const body: string[] = [];
    for (let i = first.number + 1; i < last.number; i++) body.push(bare(doc.line(i)).trim());
    return {
      changes: { from: pos, to: last.to, insert: body.length ? " " + body.join(" ") : "" },
      anchor: pos,
      userEvent: "delete.forward",
    };
  }
  if (next.name === "Paragraph" || next.name === "Task" || isHeading(next.name)) {
    return { changes: { from: pos, to: nl.from + contentStart(nl.text) }, anchor: pos, userEvent: "delete.forward" };
  }
  return null;
}

export const backspaceLongNote = command(backspacePlan);
export const deleteForwardLongNote = command(deleteForwardPlan);
