// Block commands: headings, paragraph, quote, code block, rule, math and diagram blocks.
import type { ChangeSpec, EditorState } from "@codemirror/state";
import { command, type Plan } from "../edit";
import { dropOneQuote, headingShape, isBlank, listItemShape, quotePrefix } from "../lineShape";
import { blockAt, innermost, isCode, isHeading, type BlockNode } from "../syntax";
import { itemAt } from "./lists";

function currentLine(state: EditorState) {
  return state.doc.lineAt(state.selection.main.head);
}

/** The lines of the current leaf block, or the caret's line outside blocks. */
function blockLines(state: EditorState): { first: number; last: number; leaf: BlockNode | null } {
  const pos = state.selection.main.head;
  const leaf = blockAt(state, pos).leaf;
  if (!leaf) {
    const n = state.doc.lineAt(pos).number;
    return { first: n, last: n, leaf };
  }
  return { first: state.doc.lineAt(leaf.from).number, last: state.doc.lineAt(leaf.to).number, leaf };
}

function headingPlan(state: EditorState, level: number): Plan | true {
  const line = currentLine(state);
  if (listItemShape(line.text)) return true;
  const pos = state.selection.main.head;
  const shape = headingShape(line.text);
  const marks = "#".repeat(level) + " ";
  if (shape) {
    if (shape.level === level) return true;
    const from = line.from + shape.prefix.length;
    const changes = { from, to: line.from + shape.contentFrom, insert: marks };
    return { changes, anchor: state.changes(changes).mapPos(Math.max(pos, line.from + shape.contentFrom), 1) };
  }
  const q = quotePrefix(line.text).length;
  const lead = /^[ \t]*/.exec(line.text.slice(q))?.[0].length ?? 0;
  const changes = { from: line.from + q, to: line.from + q + lead, insert: marks };
  return { changes, anchor: state.changes(changes).mapPos(Math.max(pos, line.from + q + lead), 1) };
}

function paragraphPlan(state: EditorState): Plan | true {
  const line = currentLine(state);
  const shape = headingShape(line.text);
  if (!shape) return true;
  const changes = { from: line.from + shape.prefix.length, to: line.from + shape.contentFrom };
  return { changes, anchor: state.changes(changes).mapPos(state.selection.main.head, 1) };
}

/** Quote the current block; with `toggle`, a quoted block loses one level instead. */
function quotePlan(state: EditorState, toggle: boolean): Plan | true {
  const pos = state.selection.main.head;
  if (!toggle && itemAt(state, pos)) return true;
  const { first, last } = blockLines(state);
  const inQuote =
    innermost(blockAt(state, pos))?.name === "Blockquote" || quotePrefix(state.doc.line(first).text) !== "";
  const changes: ChangeSpec[] = [];
  for (let i = first; i <= last; i++) {
    const l = state.doc.line(i);
    if (toggle && inQuote) {
      const dropped = dropOneQuote(l.text);
      if (dropped !== l.text) changes.push({ from: l.from, to: l.from + l.text.length - dropped.length });
    } else {
      const q = quotePrefix(l.text).length;
      changes.push({ from: l.from + q, insert: "> " });
    }
  }
  return { changes, anchor: state.changes(changes).mapPos(pos, 1) };
}

function codeBlockPlan(state: EditorState): Plan | true {
  const pos = state.selection.main.head;
  if (itemAt(state, pos)) return true;
  const line = currentLine(state);
  const q = quotePrefix(line.text);
  if (isBlank(line.text.slice(q.length))) {
    const insert = `${q}\`\`\`\n${q}\n${q}\`\`\``;
    return { changes: { from: line.from, to: line.to, insert }, anchor: line.from + q.length + 4 + q.length };
  }
  const { first, last, leaf } = blockLines(state);
  if (leaf && isCode(leaf.name)) return true;
  const changes: ChangeSpec[] = [];
  const firstLine = state.doc.line(first);
  const fq = quotePrefix(firstLine.text);
  if (leaf && isHeading(leaf.name)) {
    const shape = headingShape(firstLine.text);
    if (shape) changes.push({ from: firstLine.from + shape.prefix.length, to: firstLine.from + shape.contentFrom });
  }
  changes.push({ from: firstLine.from, insert: `${fq}\`\`\`\n` });
  changes.push({ from: state.doc.line(last).to, insert: `\n${fq}\`\`\`` });
  return { changes, anchor: state.changes(changes).mapPos(pos, 1) };
}

function horizontalRulePlan(state: EditorState): Plan {
  const line = currentLine(state);
  const q = quotePrefix(line.text);
  if (isBlank(line.text.slice(q.length))) {
    const insert = `${q}---\n${q.trimEnd()}\n${q}`;
    const nextBlank = line.number < state.doc.lines && isBlank(state.doc.line(line.number + 1).text.slice(q.length));
    const tail = nextBlank || line.number === state.doc.lines ? "" : `\n${q.trimEnd()}`;
    return { changes: { from: line.from, to: line.to, insert: insert + tail }, anchor: line.from + insert.length };
  }
  const { last } = blockLines(state);
  const end = state.doc.line(last);
  const pre = q.trimEnd();
  const insert = `\n${pre}\n${q}---\n${pre}\n${q}`;
  return { changes: { from: end.to, insert }, anchor: end.to + insert.length };
}

export type FigureKind = "math" | "mermaid" | "svg";

/** Inserts an empty math or diagram block; returns the plan and where its body line is. */
function figurePlan(state: EditorState, kind: FigureKind): Plan {
  const line = currentLine(state);
  const q = quotePrefix(line.text);
  const open = kind === "math" ? "$$" : "```" + kind;
  const close = kind === "math" ? "$$" : "```";
  const block = `${q}${open}\n${q}\n${q}${close}`;
  const blank = isBlank(line.text.slice(q.length));
  const nextLine = blank ? line.number + 1 : blockLines(state).last + 1;
  const nextBlank = nextLine > state.doc.lines || isBlank(state.doc.line(nextLine).text.slice(q.length));
  const after = nextBlank ? "" : `\n${q.trimEnd()}`;
  if (blank) {
    return {
      changes: { from: line.from, to: line.to, insert: block + after },
      anchor: line.from + q.length + open.length + 1 + q.length,
    };
  }
  const end = state.doc.line(blockLines(state).last);
  const insert = `\n${q.trimEnd()}\n${block}${after}`;
  return {
    changes: { from: end.to, insert },
    anchor: end.to + 1 + q.trimEnd().length + 1 + q.length + open.length + 1 + q.length,
  };
}

export const setHeading = (level: number) => command((s) => headingPlan(s, level));
export const setParagraph = command(paragraphPlan);
export const quoteBlock = command((s) => quotePlan(s, false));
export const toggleQuote = command((s) => quotePlan(s, true));
export const insertCodeBlock = command(codeBlockPlan);
export const insertHorizontalRule = command(horizontalRulePlan);
export const insertFigure = (kind: FigureKind) => command((s) => figurePlan(s, kind));
