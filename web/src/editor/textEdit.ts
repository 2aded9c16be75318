// Edits that only changed the text of one textblock: typing, deleting within
// a line. Plugins that watch blocks (lists, tables, code blocks, footnotes)
// let these through without looking further, so a key costs them no walk
// of the document. Cached: several plugins ask about the same transaction.
import type { ResolvedPos } from "@milkdown/kit/prose/model";
import type { Transaction } from "@milkdown/kit/prose/state";
import { ReplaceStep } from "@milkdown/kit/prose/transform";

export interface TextEdit {
  // The changed span of the transaction's final document.
  from: number;
  to: number;
  // Where it starts: its parent is the textblock.
  $from: ResolvedPos;
  // Whether only text was put in (no inline node such as an image).
  textOnly: boolean;
}

const seen = new WeakMap<Transaction, TextEdit | null>();

export function textEditOf(tr: Transaction): TextEdit | null {
  if (!tr.docChanged) return null;
  let edit = seen.get(tr);
  if (edit === undefined) {
    edit = find(tr);
    seen.set(tr, edit);
  }
  return edit;
}

// Whether the textblock of an edit is, or sits in, a node of one of `types`.
export function editWithin(edit: TextEdit, types: readonly string[]): boolean {
  for (let d = edit.$from.depth; d > 0; d--) if (types.includes(edit.$from.node(d).type.name)) return true;
  return false;
}

// Whether every change in `trs` is typing in a textblock that sits in none
// of `types`: a plugin that watches those nodes has nothing to look at.
export function typedOutside(trs: readonly Transaction[], types: readonly string[]): boolean {
  return trs.every((tr) => {
    if (!tr.docChanged) return true;
    const edit = textEditOf(tr);
    return edit !== null && !editWithin(edit, types);
  });
}

function find(tr: Transaction): TextEdit | null {
  let from = -1;
  let to = -1;
  let textOnly = true;
  for (let i = 0; i < tr.steps.length; i++) {
    const step = tr.steps[i];
    if (!(step instanceof ReplaceStep)) return null;
    const { slice } = step;
    if (slice.openStart !== 0 || slice.openEnd !== 0) return null;
    for (let c = 0; c < slice.content.childCount; c++) {
      const child = slice.content.child(c);
      if (!child.isInline) return null;
      if (!child.isText) textOnly = false;
    }
    const $a = tr.docs[i]!.resolve(step.from);
    if (!$a.parent.isTextblock || step.to > $a.end()) return null;
    const map = step.getMap();
    const start = step.from;
    const end = step.from + slice.size;
    if (from < 0) [from, to] = [start, end];
    else [from, to] = [Math.min(map.map(from, -1), start), Math.max(map.map(to, 1), end)];
  }
  if (from < 0) return null;
  const $from = tr.doc.resolve(from);
  if (!$from.parent.isTextblock || to > $from.end()) return null;
  return { from, to, $from, textOnly };
}
