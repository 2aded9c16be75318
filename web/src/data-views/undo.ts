// File-level undo of the data views: each edit keeps only the changed middle
// of the text, and the lists belong to the text they ended with, so a change
// from outside drops them.
export interface TextDiff {
  from: number;
  removed: string;
  inserted: string;
}

const UNDO_LIMIT = 200;

interface History {
  undo: TextDiff[];
  redo: TextDiff[];
  text: string;
}

const histories = new Map<string, History>();

export function diffTexts(before: string, after: string): TextDiff {
  let start = 0;
  const max = Math.min(before.length, after.length);
  while (start < max && before.charCodeAt(start) === after.charCodeAt(start)) start++;
  let endB = before.length;
  let endA = after.length;
  while (endB > start && endA > start && before.charCodeAt(endB - 1) === after.charCodeAt(endA - 1)) {
    endB--;
    endA--;
  }
  return { from: start, removed: before.slice(start, endB), inserted: after.slice(start, endA) };
}

const apply = (text: string, from: number, remove: string, insert: string) =>
  text.slice(0, from) + insert + text.slice(from + remove.length);

function current(path: string, text: string): History {
  let h = histories.get(path);
  if (!h || h.text !== text) {
    h = { undo: [], redo: [], text };
    histories.set(path, h);
  }
  return h;
}

export function recordEdit(path: string, before: string, after: string): void {
  if (before === after) return;
  const h = current(path, before);
  h.undo.push(diffTexts(before, after));
  if (h.undo.length > UNDO_LIMIT) h.undo.shift();
  h.redo = [];
  h.text = after;
}

// The text after one undo step, or null when there is none for this text.
export function undoText(path: string, text: string): string | null {
  const h = current(path, text);
  const d = h.undo.pop();
  if (!d) return null;
  h.redo.push(d);
  h.text = apply(text, d.from, d.inserted, d.removed);
  return h.text;
}

export function redoText(path: string, text: string): string | null {
  const h = current(path, text);
  const d = h.redo.pop();
  if (!d) return null;
  h.undo.push(d);
  h.text = apply(text, d.from, d.removed, d.inserted);
  return h.text;
}
