// The changes between two versions of a text, finer than the one range
// between their common ends: changed lines, and inside a line that became one
// line, only its middle. A caret mapped through them stays in the user's text
// when the other version changed text on both sides of it.
import { myersDiff } from "../../shared/diff";
import { splitEvenHunks } from "./groups";
import { LINE_EDIT_CAP, TOKEN_EDIT_CAP } from "./lineMerge";
import { tokenize } from "./tokenMerge";

export interface TextChange {
  from: number;
  to: number;
  insert: string;
}

// The one range between the common prefix and suffix of two texts (at offset `at`).
export function minimalChange(a: string, b: string, at = 0): TextChange | null {
  if (a === b) return null;
  const max = Math.min(a.length, b.length);
  let start = 0;
  while (start < max && a.charCodeAt(start) === b.charCodeAt(start)) start++;
  let end = 0;
  while (end < max - start && a.charCodeAt(a.length - 1 - end) === b.charCodeAt(b.length - 1 - end)) end++;
  return { from: at + start, to: at + a.length - end, insert: b.slice(start, b.length - end) };
}

// Lines with their line ends, so that a run of them is a plain slice of the text.
const linesOf = (text: string) => text.match(/[^\n]*\n|[^\n]+$/g) ?? [];

export function fineChanges(a: string, b: string): TextChange[] {
  const whole = minimalChange(a, b, 0);
  if (!whole) return [];
  // Only the lines the one range touches are diffed.
  const from = whole.from === 0 ? 0 : a.lastIndexOf("\n", whole.from - 1) + 1;
  const lineEnd = a.indexOf("\n", whole.to);
  const to = lineEnd < 0 ? a.length : lineEnd + 1;
  const lines = runs(
    linesOf(a.slice(from, to)),
    linesOf(b.slice(from, b.length - (a.length - to))),
    from,
    LINE_EDIT_CAP,
    words,
  );
  return lines ?? [whole];
}

// Inside a line that became one line: the words that changed.
const words = (a: string, b: string, at: number): TextChange[] =>
  runs(tokenize(a), tokenize(b), at, TOKEN_EDIT_CAP, (x, y, p) => [minimalChange(x, y, p)!]) ?? [
    minimalChange(a, b, at)!,
  ];

// The changed runs of units (lines, words) at offset `at`; a unit that became
// one unit is refined by `one`. Null when the diff passes its cap.
function runs(
  a: string[],
  b: string[],
  at: number,
  cap: number,
  one: (x: string, y: string, at: number) => TextChange[],
): TextChange[] | null {
  const hunks = myersDiff(a, b, (x, y) => x === y, cap);
  if (!hunks) return null;
  const startA = offsets(a, at);
  const out: TextChange[] = [];
  for (const h of splitEvenHunks(hunks)) {
    if (h.to - h.from === 1 && h.sideTo - h.sideFrom === 1)
      out.push(...one(a[h.from]!, b[h.sideFrom]!, startA[h.from]!));
    else
      out.push({
        from: startA[h.from]!,
        to: startA[h.to]!,
        insert: b.slice(h.sideFrom, h.sideTo).join(""),
      });
  }
  return out;
}

function offsets(units: string[], at: number): number[] {
  const out = [at];
  for (const u of units) out.push(out[out.length - 1]! + u.length);
  return out;
}
