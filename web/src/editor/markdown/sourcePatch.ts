// Rewrites only what the user changed inside a block. The serialiser writes
// a block in its own normal form (escapes, entities, padding, markers); where
// the source differs from that form but the user did not type, the source is
// kept. The change between the old and the new block's serialised text is
// carried over to the source through an alignment of the old serialised text
// with the source.
import { myersDiff, type Hunk } from "../../shared/diff";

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

interface Edit {
  from: number;
  to: number;
  text: string;
}

// `source` with each edit's range replaced by its text; the edits in order
// and apart.
function applyEdits(source: string, edits: Edit[]): string {
  let out = "";
  let at = 0;
  for (const e of edits) {
    out += source.slice(at, e.from) + e.text;
    at = e.to;
  }
  return out + source.slice(at);
}

// The non-empty subsets of `items` (a few), the smallest total size first.
function* subsetsBySize<T>(items: T[], size: (item: T) => number): Generator<T[]> {
  const sets: { mask: number; size: number }[] = [];
  for (let mask = 1; mask < 1 << items.length; mask++) {
    let total = 0;
    items.forEach((item, i) => {
      if (mask & (1 << i)) total += size(item);
    });
    sets.push({ mask, size: total });
  }
  sets.sort((a, b) => a.size - b.size || a.mask - b.mask);
  for (const { mask } of sets) yield items.filter((_item, i) => mask & (1 << i));
}

// The source after the change that turned `before` into `after` (both the
// serialiser's text), as candidates in the order worth trying, made as they
// are asked for; none when the two cannot be aligned. The serialiser may
// write more than the user changed (an escape the new text needs no more,
// an underline as long as the new line): the changed pieces are first
// carried over alone and in small groups, smallest first, then as one span.
export function* patchSource(source: string, before: string, after: string): Generator<string> {
  if (before === after) {
    yield source;
    return;
  }
  const maxD = Math.min(MAX_ALIGN_D, Math.floor(ALIGN_BUDGET / (before.length + source.length)));
  const hunks = myersDiff(before.split(""), source.split(""), same, maxD);
  if (!hunks) return;
  const seen = new Set<string>();
  for (const text of [piecewise(source, before, after, hunks), spanwise(source, before, after, hunks)])
    for (const t of text)
      if (!seen.has(t)) {
        seen.add(t);
        yield t;
      }
}

const MAX_PIECES = 6;
// Normal-form differences near a change that its candidates may rewrite.
const NEAR = 4;

const inside = (hunks: Hunk[], pos: number) => hunks.some((h) => h.from < pos && pos < h.to);

// Subsets of the serialiser's changed pieces, each carried to the source on
// its own.
function* piecewise(source: string, before: string, after: string, hunks: Hunk[]): Generator<string> {
  const pieces = myersDiff(before.split(""), after.split(""), same, 4 * MAX_PIECES);
  if (!pieces || pieces.length < 2) return;
  // A piece inside a normal-form difference has no place in the source.
  const placeable = pieces.filter((c) => !inside(hunks, c.from) && !inside(hunks, c.to));
  if (placeable.length === 0 || placeable.length > MAX_PIECES) return;
  const placed = placeable.map((c) => {
    const from = sidesOf(hunks, c.from, "start")[0]!;
    const to = c.from === c.to ? from : Math.max(from, sidesOf(hunks, c.to, "end")[0]!);
    return { from, to, text: after.slice(c.sideFrom, c.sideTo), size: c.to - c.from + (c.sideTo - c.sideFrom) };
  });
  for (let i = 1; i < placed.length; i++) if (placed[i]!.from < placed[i - 1]!.to) return;
  for (const set of subsetsBySize(placed, (p) => p.size)) yield applyEdits(source, set);
}

// The change as one span of the serialiser's text.
function* spanwise(source: string, before: string, after: string, hunks: Hunk[]): Generator<string> {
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
  const typed = after.slice(p, qa);
  const starts = sidesOf(hunks, p, "start");
  const ends = sidesOf(hunks, q, "end");
  // Source-only text at an edge that the new text repeats there is the
  // user's own (a trailing space typed before more words): the new text
  // takes it over.
  const only = (pos: number) => hunks.find((h) => h.from === pos && h.to === pos);
  const head = only(p);
  const tail = only(q);
  if (head) {
    const kept = source.slice(head.sideFrom, head.sideTo);
    const to = Math.max(head.sideTo, ends[0]!);
    if (kept && typed.startsWith(kept))
      yield applyEdits(source, [{ from: head.sideTo, to, text: typed.slice(kept.length) }]);
  }
  if (tail) {
    const kept = source.slice(tail.sideFrom, tail.sideTo);
    const from = Math.min(tail.sideFrom, starts[0]!);
    if (kept && typed.endsWith(kept))
      yield applyEdits(source, [{ from, to: tail.sideFrom, text: typed.slice(0, typed.length - kept.length) }]);
  }
  // The sides that drop the least source text first.
  const pairs: Edit[] = [];
  for (const from of starts) for (const to of ends) pairs.push({ from, to: Math.max(from, to), text: typed });
  const dropped = (e: Edit) => e.to - e.from;
  for (const e of pairs.map((e, i) => ({ e, i })).sort((a, b) => dropped(a.e) - dropped(b.e) || a.i - b.i))
    yield applyEdits(source, [e.e]);
  // Last, the serialiser's form of some of the nearest normal-form
  // differences is taken too (the new text may need an escape or a label
  // that the source did without), the least first.
  const span = pairs[0]!;
  const near = hunks
    .filter((h) => h.sideTo <= span.from || h.sideFrom >= span.to)
    .map((h) => ({ h, distance: h.sideTo <= span.from ? span.from - h.sideTo : h.sideFrom - span.to }))
    .sort((a, b) => a.distance - b.distance)
    .slice(0, NEAR)
    .map((x) => x.h)
    .sort((a, b) => a.sideFrom - b.sideFrom);
  const size = (h: Hunk) => h.to - h.from + (h.sideTo - h.sideFrom);
  for (const set of subsetsBySize(near, size)) {
    const edits = set.map((h) => ({ from: h.sideFrom, to: h.sideTo, text: before.slice(h.from, h.to) }));
    yield applyEdits(
      source,
      [...edits, span].sort((a, b) => a.from - b.from),
    );
  }
}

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
const CELL_TRIES = 8;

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
      const tries = [...patchSource(body, a[c]!.trim(), b[c]!.trim())].slice(0, CELL_TRIES);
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
