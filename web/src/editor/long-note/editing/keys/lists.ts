// List structure: renumbering, indent and outdent, list kind toggles.
import type { ChangeSpec, EditorState, Line } from "@codemirror/state";
import type { SyntaxNode } from "@lezer/common";
import { command, type Plan } from "../edit";
import { isBlank, listItemShape, quotePrefix, type ListItemShape } from "../lineShape";
import { blockAt, isHeading, treeOf } from "../syntax";

export interface Item {
  node: SyntaxNode;
  line: Line;
  shape: ListItemShape;
}

function itemOf(state: EditorState, node: SyntaxNode): Item | null {
  const line = state.doc.lineAt(node.from);
  const shape = listItemShape(line.text);
  return shape ? { node, line, shape } : null;
}

/** The innermost list item holding `pos`. */
export function itemAt(state: EditorState, pos: number): Item | null {
  const ctx = blockAt(state, pos);
  for (let i = ctx.chain.length - 1; i >= 0; i--) {
    const c = ctx.chain[i];
    if (c?.name === "ListItem") return itemOf(state, c.node);
    if (c?.name === "Blockquote") return null;
  }
  return null;
}

export function parentItem(item: Item, state: EditorState): Item | null {
  for (let n = item.node.parent; n; n = n.parent) {
    if (n.name === "ListItem") return itemOf(state, n);
    if (n.name === "Blockquote") return null;
  }
  return null;
}

function previousSibling(item: Item, state: EditorState): Item | null {
  const prev = item.node.prevSibling;
  return prev && prev.name === "ListItem" ? itemOf(state, prev) : null;
}

/** The ordered list whose item starts on the line holding `pos`, or that holds `pos`. */
function orderedListAt(state: EditorState, pos: number): SyntaxNode | null {
  const line = state.doc.lineAt(pos);
  const at = Math.min(
    line.to,
    line.from + quotePrefix(line.text).length + (line.text.length - line.text.trimStart().length),
  );
  let node: SyntaxNode | null = treeOf(state, at).resolveInner(at, 1);
  for (; node; node = node.parent) if (node.name === "OrderedList") return node;
  return null;
}

/**
 * Changes that renumber the ordered list at `pos`: the whole list from its first
 * number, or, given `start`, the items from the one at `pos` on from `start`.
 */
export function renumberAt(state: EditorState, pos: number, start?: number): ChangeSpec[] {
  const list = orderedListAt(state, pos);
  if (!list) return [];
  const out: ChangeSpec[] = [];
  let n: number | null = start ?? null;
  const fromLine = state.doc.lineAt(pos).from;
  for (let child = list.firstChild; child; child = child.nextSibling) {
    if (child.name !== "ListItem") continue;
    if (start !== undefined && child.to < fromLine) continue;
    const item = itemOf(state, child);
    if (!item || item.shape.number === null) continue;
    if (n === null) n = item.shape.number;
    const numFrom = item.line.from + item.shape.quotes.length + item.shape.indent.length;
    const digits = String(item.shape.number).length;
    if (item.shape.number !== n) out.push({ from: numFrom, to: numFrom + digits, insert: String(n) });
    n++;
  }
  return out;
}

/** Lines of an item, from its marker line through its last line. */
function itemLines(state: EditorState, item: Item): Line[] {
  const lines: Line[] = [];
  const last = state.doc.lineAt(item.node.to).number;
  for (let i = item.line.number; i <= last; i++) lines.push(state.doc.line(i));
  return lines;
}

/** Changes that shift every line of `item` by `delta` columns of indentation (after its quotes). */
function shiftItem(state: EditorState, item: Item, delta: number): ChangeSpec[] {
  const out: ChangeSpec[] = [];
  for (const line of itemLines(state, item)) {
    if (isBlank(line.text)) continue;
    const q = quotePrefix(line.text).length;
    const at = line.from + q;
    if (delta > 0) out.push({ from: at, insert: " ".repeat(delta) });
    else {
      let spaces = 0;
      while (spaces < -delta && line.text[q + spaces] === " ") spaces++;
      if (spaces) out.push({ from: at, to: at + spaces });
    }
  }
  return out;
}

function relativeCaret(state: EditorState, changes: ChangeSpec[]): number {
  return state.changes(changes).mapPos(state.selection.main.head, 1);
}

function indentItemPlan(state: EditorState): Plan | null | true {
  const item = itemAt(state, state.selection.main.head);
  if (!item) return null;
  const sibling = previousSibling(item, state);
  if (!sibling) return true;
  const target = sibling.shape.indent.length + sibling.shape.width - sibling.shape.indent.length;
  const delta = target - item.shape.indent.length;
  if (delta <= 0) return true;
  const changes = shiftItem(state, item, delta);
  const siblingPos = sibling.line.from;
  const itemLineNo = item.line.number;
  return {
    changes,
    anchor: relativeCaret(state, changes),
    after: (s) => {
      const here = s.doc.line(itemLineNo);
      const joined = itemAt(s, here.from + here.text.length);
      const first = joined ? joined.node.parent?.firstChild : null;
      const restart = first && first.from >= here.from ? 1 : undefined;
      return mergeChanges(renumberAt(s, siblingPos), renumberAt(s, here.from, restart));
    },
  };
}

function mergeChanges(a: ChangeSpec[], b: ChangeSpec[]): ChangeSpec[] {
  const seen = new Set(a.map((c) => (c as { from: number }).from));
  return [...a, ...b.filter((c) => !seen.has((c as { from: number }).from))];
}

/** Outdent, or turn a top-level item into a paragraph. */
export function outdentItemPlan(state: EditorState, item?: Item | null): Plan | null | true {
  item ??= itemAt(state, state.selection.main.head);
  if (!item) return null;
  const parent = parentItem(item, state);
  const itemLineNo = item.line.number;
  if (parent) {
    const delta = parent.shape.indent.length - item.shape.indent.length;
    const changes = shiftItem(state, item, delta);
    const parentPos = parent.line.from;
    return {
      changes,
      anchor: relativeCaret(state, changes),
      after: (s) => {
        const here = s.doc.line(itemLineNo);
        const below = itemLineNo < s.doc.lines ? s.doc.line(itemLineNo + 1).from : here.from;
        return mergeChanges(renumberAt(s, parentPos), renumberAt(s, below));
      },
    };
  }
  return itemToParagraph(state, item);
}

function itemToParagraph(state: EditorState, item: Item): Plan {
  const { line, shape } = item;
  const markerFrom = line.from + shape.quotes.length;
  const changes: ChangeSpec[] = [{ from: markerFrom, to: line.from + shape.contentFrom }];
  const lines = itemLines(state, item);
  for (const l of lines.slice(1)) {
    if (isBlank(l.text)) continue;
    const q = quotePrefix(l.text).length;
    let spaces = 0;
    while (spaces < shape.width && l.text[q + spaces] === " ") spaces++;
    if (spaces) changes.push({ from: l.from + q, to: l.from + q + spaces });
  }
  const blankLine = "\n" + shape.quotes.trimEnd();
  // Keep it apart from the items around it, or it would stay part of the list.
  if (line.number > 1 && !isBlank(state.doc.line(line.number - 1).text.slice(shape.quotes.length)))
    changes.push({ from: line.from, insert: shape.quotes.trimEnd() + "\n" });
  const last = lines[lines.length - 1] ?? line;
  let restAt: number | null = null;
  if (last.number < state.doc.lines) {
    const next = state.doc.line(last.number + 1);
    if (!isBlank(next.text.slice(quotePrefix(next.text).length))) {
      changes.push({ from: last.to, insert: blankLine });
      restAt = last.number + 2;
    }
  }
  const caret = state.selection.main.head;
  const anchor = state.changes(changes).mapPos(Math.max(caret, line.from + shape.contentFrom), 1);
  const addedAbove = changes.some(
    (c) =>
      (c as { insert?: string; from: number }).from === line.from && (c as { insert?: string }).insert !== undefined,
  );
  return {
    changes,
    anchor,
    after: (s) => {
      if (restAt === null) return [];
      const n = restAt + (addedAbove ? 1 : 0);
      return n <= s.doc.lines ? renumberAt(s, s.doc.line(n).from, 1) : [];
    },
  };
}

export const indentListItem = command(indentItemPlan);
export const outdentListItem = command((s) => outdentItemPlan(s));

/** Toggle an ordered ("ordered") or bullet ("bullet") list on the current line. */
function toggleListPlan(state: EditorState, kind: "ordered" | "bullet", setOnly = false): Plan | null | true {
  const pos = state.selection.main.head;
  const ctx = blockAt(state, pos);
  if (ctx.leaf && isHeading(ctx.leaf.name) && !setOnly) return true;
  const item = itemAt(state, pos);
  if (item) {
    const ordered = item.shape.number !== null;
    if (ordered === (kind === "ordered")) return setOnly ? true : outdentItemPlan(state, item);
    return switchListKind(state, item, kind);
  }
  if (setOnly && ctx.leaf && isHeading(ctx.leaf.name)) return true;
  const line = state.doc.lineAt(pos);
  const q = quotePrefix(line.text).length;
  const heading = /^[ \t]*#{1,6}(?:[ \t]+|$)/.exec(line.text.slice(q));
  const lead = heading ? heading[0].length : (/^[ \t]*/.exec(line.text.slice(q))?.[0].length ?? 0);
  const marker = kind === "ordered" ? "1. " : "- ";
  const changes = { from: line.from + q, to: line.from + q + lead, insert: marker };
  return { changes, anchor: state.changes(changes).mapPos(Math.max(pos, line.from + q + lead), 1) };
}

function switchListKind(state: EditorState, item: Item, kind: "ordered" | "bullet"): Plan {
  const list = item.node.parent;
  const changes: ChangeSpec[] = [];
  let n = 1;
  let marker = "-";
  let delimiter = ".";
  const above = list?.prevSibling;
  if (above) {
    const first = above.firstChild ? itemOf(state, above.firstChild) : null;
    if (first && first.shape.indent === item.shape.indent) {
      if (kind === "bullet" && first.shape.bullet === "-") marker = "*";
      if (kind === "ordered" && first.shape.delimiter === ".") delimiter = ")";
    }
  }
  for (let child = list?.firstChild; child; child = child.nextSibling) {
    if (child.name !== "ListItem") continue;
    const it = itemOf(state, child);
    if (!it) continue;
    const newMarker = kind === "ordered" ? `${n++}${delimiter}` : marker;
    const from = it.line.from + it.shape.quotes.length + it.shape.indent.length;
    changes.push({ from, to: from + it.shape.bullet.length, insert: newMarker });
    const delta = newMarker.length - it.shape.bullet.length;
    if (delta !== 0) {
      for (const l of itemLines(state, it).slice(1)) {
        if (isBlank(l.text)) continue;
        const q = quotePrefix(l.text).length;
        if (delta > 0) changes.push({ from: l.from + q, insert: " ".repeat(delta) });
        else {
          let spaces = 0;
          while (spaces < -delta && l.text[q + spaces] === " ") spaces++;
          if (spaces) changes.push({ from: l.from + q, to: l.from + q + spaces });
        }
      }
    }
  }
  return { changes, anchor: state.changes(changes).mapPos(state.selection.main.head, 1) };
}

export const toggleOrderedList = command((s) => toggleListPlan(s, "ordered"));
export const toggleBulletList = command((s) => toggleListPlan(s, "bullet"));
export const setOrderedItem = command((s) =>
  itemAt(s, s.selection.main.head) ? true : toggleListPlan(s, "ordered", true),
);
export const setBulletItem = command((s) =>
  itemAt(s, s.selection.main.head) ? true : toggleListPlan(s, "bullet", true),
);

export const makeTaskItem = command((state) => {
  const line = state.doc.lineAt(state.selection.main.head);
  const item = listItemShape(line.text);
  const q = quotePrefix(line.text).length;
  const from = line.from + (item ? item.quotes.length : q);
  const to = item
    ? line.from + item.contentFrom
    : line.from + q + (/^[ \t]*(?:#{1,6}(?:[ \t]+|$))?/.exec(line.text.slice(q))?.[0].length ?? 0);
  const indent = item ? item.indent : "";
  const changes = { from, to, insert: `${indent}- [ ] ` };
  return { changes, anchor: state.changes(changes).mapPos(Math.max(state.selection.main.head, to), 1) };
});
