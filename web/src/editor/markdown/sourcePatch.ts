// Rewrites only what the user changed inside a block. The serialiser writes
// a block in its own normal form (escapes, entities, padding, markers); where
// the source differs from that form but the user did not type, the source is
// kept. The change between the old and the new block's serialised text is
// carried over to the source through an alignment of the old serialised text
// with the source.
import { myersDiff, type Hunk } from "../merge/diff";

// Normal-form differences between a block's source and its serialised text
// are few; a larger distance means the alignment says nothing. The walk costs
// about length times distance, kept to some tens of milliseconds per save.
const MAX_ALIGN_D = 2000;
const ALIGN_BUDGET = 20_000_000;

const same = (a: string, b: string) => a === b;

// Where a position of the serialiser's text falls in the source. Next to
// text that only the source has (a closing sequence, trailing blanks, a
// quote's blank line, an underline where the serialiser wrote an escape),
// the position has a side before that text and one after it; which one
// keeps the block as it was only a reading of the result can tell, so both
// are given, the usual one first. `edge` tells whether the position starts
// or ends the change.
function sidesOf(hunks: Hunk[], pos: number, edge: "start" | "end"): number[] {
  let delta = 0;
  for (const h of hunks) {
    if (pos < h.from) break;
    if (pos === h.from && h.from === h.to) return edge === "start" ? [h.sideTo, h.sideFrom] : [h.sideFrom, h.sideTo];
    if (pos === h.from) return edge === "start" ? [h.sideFrom, h.sideTo] : [h.sideFrom];
    if (pos === h.to && edge === "end") return [h.sideTo, h.sideFrom];
    delta = h.sideTo - h.to;
  }
  return [pos + delta];
}

// The source after the change that turned `before` into `after` (both the
// serialiser's text), as candidates in the order worth trying; empty when
// the two cannot be aligned. The serialiser may write more than the user
// changed (an escape the new text needs no more, an underline as long as
// the new line): the changed pieces are first carried over alone and in
// small groups, smallest first, then as one span. At the span's edges,
// source-only text is kept before the change, after it, and last given up.
export function patchSource(source: string, before: string, after: string): string[] {
  if (before === after) return [source];
  const maxD = Math.min(MAX_ALIGN_D, Math.floor(ALIGN_BUDGET / (before.length + source.length)));
  const hunks = myersDiff(before.split(""), source.split(""), same, maxD);
  if (!hunks) return [];
  const out: string[] = [];
  const seen = new Set<string>();
  const add = (text: string) => {
    if (!seen.has(text)) {
      seen.add(text);
      out.push(text);
    }
  };
  for (const text of piecewise(source, before, after, hunks)) add(text);
  spanwise(source, before, after, hunks, add);
  return out;
}

const MAX_PIECES = 6;

function inside(hunks: Hunk[], pos: number): boolean {
  return hunks.some((h) => h.from < pos && pos < h.to);
}

// Subsets of the serialiser's changed pieces, each carried to the source on
// its own, the smallest change first.
function piecewise(source: string, before: string, after: string, hunks: Hunk[]): string[] {
  const pieces = myersDiff(before.split(""), after.split(""), same, 4 * MAX_PIECES);
  if (!pieces || pieces.length < 2) return [];
  // A piece inside a normal-form difference has no place in the source.
  const placeable = pieces.filter((c) => !inside(hunks, c.from) && !inside(hunks, c.to));
  if (placeable.length === 0 || placeable.length > MAX_PIECES) return [];
  const placed = placeable.map((c) => {
    const sp = sidesOf(hunks, c.from, "start")[0]!;
    const sq = c.from === c.to ? sp : Math.max(sp, sidesOf(hunks, c.to, "end")[0]!);
    return { sp, sq, text: after.slice(c.sideFrom, c.sideTo), size: c.to - c.from + (c.sideTo - c.sideFrom) };
  });
  for (let i = 1; i < placed.length; i++) if (placed[i]!.sp < placed[i - 1]!.sq) return [];
  const subsets: { mask: number; size: number }[] = [];
  for (let mask = 1; mask < 1 << placed.length; mask++) {
    let size = 0;
    placed.forEach((p, i) => {
      if (mask & (1 << i)) size += p.size;
    });
    subsets.push({ mask, size });
  }
  subsets.sort((a, b) => a.size - b.size || a.mask - b.mask);
  return subsets.map(({ mask }) => {
    let text = "";
    let at = 0;
    placed.forEach((p, i) => {
      if (!(mask & (1 << i))) return;
      text += source.slice(at, p.sp) + p.text;
      at = p.sq;
    });
    return text + source.slice(at);
  });
}

function spanwise(source: string, before: string, after: string, hunks: Hunk[], add: (t: string) => void): void {
  let p = 0;
  const min = Math.min(before.length, after.length);
  while (p < min && before[p] === after[p]) p++;
  let s = 0;
  while (s < min - p && before[before.length - 1 - s] === after[after.length - 1 - s]) s++;
  let q = before.length - s;
  let qa = after.length - s;
  // A change that starts or ends inside a normal-form difference takes the
  // whole difference: the serialiser's text for it is all that is known.
  for (let moved = true; moved;) {
    moved = false;
    for (const h of hunks) {
      if (h.from < p && p < h.to) {
        p = h.from;
        moved = true;
      }
      if (h.from < q && q < h.to) {
        qa += h.to - q;
        q = h.to;
        moved = true;
      }
    }
  }
  // Source-only text at an edge that the new text repeats there is the
  // user's own (a trailing space typed before more words): the new text
  // takes it over.
  const typed = after.slice(p, qa);
  const at = (pos: number) => hunks.find((h) => h.from === pos && h.to === pos);
  const head = at(p);
  const tail = at(q);
  if (head) {
    const only = source.slice(head.sideFrom, head.sideTo);
    const end = Math.max(head.sideTo, sidesOf(hunks, q, "end")[0]!);
    if (only && typed.startsWith(only))
      add(source.slice(0, head.sideTo) + typed.slice(only.length) + source.slice(end));
  }
  if (tail) {
    const only = source.slice(tail.sideFrom, tail.sideTo);
    const start = Math.min(tail.sideFrom, sidesOf(hunks, p, "start")[0]!);
    if (only && typed.endsWith(only))
      add(source.slice(0, start) + typed.slice(0, typed.length - only.length) + source.slice(tail.sideFrom));
  }
  // The pairs that drop the least source text first.
  const pairs: [number, number][] = [];
  for (const sp of sidesOf(hunks, p, "start"))
    for (const sq of sidesOf(hunks, q, "end")) pairs.push([sp, Math.max(sp, sq)]);
  pairs
    .map((pair, i) => ({ pair, i }))
    .sort((a, b) => a.pair[1] - a.pair[0] - (b.pair[1] - b.pair[0]) || a.i - b.i)
    .forEach(({ pair: [sp, sq] }) => add(source.slice(0, sp) + after.slice(p, qa) + source.slice(sq)));
  // Last, the serialiser's form of some of the nearest normal-form
  // differences is taken too (the new text may need an escape or a label
  // that the source did without), the least first.
  const sp = sidesOf(hunks, p, "start")[0]!;
  const sq = Math.max(sp, sidesOf(hunks, q, "end")[0]!);
  const near = hunks
    .filter((h) => h.sideTo <= sp || h.sideFrom >= sq)
    .map((h) => ({ h, distance: h.sideTo <= sp ? sp - h.sideTo : h.sideFrom - sq }))
    .sort((a, b) => a.distance - b.distance)
    .slice(0, WIDEN)
    .map((x) => x.h)
    .sort((a, b) => a.sideFrom - b.sideFrom);
  const sets: { mask: number; size: number }[] = [];
  for (let mask = 1; mask < 1 << near.length; mask++) {
    let size = 0;
    near.forEach((h, i) => {
      if (mask & (1 << i)) size += h.to - h.from + (h.sideTo - h.sideFrom);
    });
    sets.push({ mask, size });
  }
  sets.sort((a, b) => a.size - b.size || a.mask - b.mask);
  for (const { mask } of sets) {
    const edits = near
      .filter((_h, i) => mask & (1 << i))
      .map((h) => ({ from: h.sideFrom, to: h.sideTo, text: before.slice(h.from, h.to) }));
    edits.push({ from: sp, to: sq, text: typed });
    edits.sort((a, b) => a.from - b.from);
    let text = "";
    let at = 0;
    for (const e of edits) {
      text += source.slice(at, e.from) + e.text;
      at = e.to;
    }
    add(text + source.slice(at));
  }
}

const WIDEN = 4;

// --- tables ---

// The cells of one table row line: pieces between unescaped pipes, the
// outer ones (before a leading pipe, after a trailing pipe) not cells.
interface RowCells {
  pieces: string[];
  first: number;
  last: number;
}

function splitRow(line: string): RowCells {
  const pieces: string[] = [];
  let from = 0;
  for (let i = 0; i < line.length; i++) {
    if (line[i] === "\\") {
      i++;
      continue;
    }
    if (line[i] === "|") {
      pieces.push(line.slice(from, i));
      from = i + 1;
    }
  }
  pieces.push(line.slice(from));
  const first = line.trimStart().startsWith("|") ? 1 : 0;
  const last = /(^|[^\\])(\\\\)*\|\s*$/.test(line) ? pieces.length - 2 : pieces.length - 1;
  return { pieces, first, last };
}

const cellsOf = (r: RowCells) => r.pieces.slice(r.first, r.last + 1);

// A table row by row: rows the user did not change keep their line, and in
// a changed row only the changed cells are rewritten, each keeping its own
// padding (a row may have fewer cells than the table: the missing ones are
// empty, and stay missing while they are). `changed` tells for each row
// which cells differ. The candidates differ in where the first changed
// cell's change lands; empty when the source's lines do not line up with
// the rows.
export function patchTable(source: string, before: string, after: string, changed: (boolean[] | null)[]): string[] {
  const src = source.split("\n");
  const old = before.split("\n");
  const now = after.split("\n");
  let rows = changed.length;
  if (old.length !== rows + 1 || now.length !== rows + 1) return [];
  // A table with no body row is read with an empty one, which its source
  // does not have.
  if (src.length === rows && !changed[rows - 1]) rows--;
  if (src.length !== rows + 1) return [];
  const out = [...src];
  let first: { line: number; row: RowCells; index: number; lead: string; trail: string; tries: string[] } | null = null;
  for (let r = 0; r < rows; r++) {
    const cells = changed[r];
    if (!cells) continue;
    const line = r === 0 ? 0 : r + 1;
    const s = splitRow(src[line]!);
    const a = cellsOf(splitRow(old[line]!));
    const b = cellsOf(splitRow(now[line]!));
    const sc = cellsOf(s);
    if (sc.length > cells.length || a.length !== cells.length || b.length !== cells.length) return [];
    for (let c = 0; c < cells.length; c++) {
      if (!cells[c]) continue;
      if (c >= sc.length) return [];
      const raw = sc[c]!;
      const lead = /^\s*/.exec(raw)![0];
      const body = raw.trim();
      const trail = raw.slice(lead.length + body.length);
      const tries = patchSource(body, a[c]!.trim(), b[c]!.trim());
      if (tries.length === 0) return [];
      if (!first) first = { line, row: s, index: s.first + c, lead, trail, tries };
      s.pieces[s.first + c] = lead + tries[0]! + trail;
    }
    out[line] = s.pieces.join("|");
  }
  if (!first) return [out.join("\n")];
  const f = first;
  return f.tries.map((t) => {
    const pieces = [...f.row.pieces];
    pieces[f.index] = f.lead + t + f.trail;
    const lines = [...out];
    lines[f.line] = pieces.join("|");
    return lines.join("\n");
  });
}
