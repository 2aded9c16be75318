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

function mapStart(hunks: Hunk[], pos: number): number {
  let delta = 0;
  for (const h of hunks) {
    if (pos < h.from) break;
    // Source text the serialiser does not write, right here: keep it before the change.
    if (pos === h.from && h.from === h.to) return h.sideTo;
    if (pos === h.from) break;
    delta = h.sideTo - h.to;
  }
  return pos + delta;
}

function mapEnd(hunks: Hunk[], pos: number): number {
  let delta = 0;
  for (const h of hunks) {
    if (pos < h.from) break;
    if (pos === h.from && h.from === h.to) return h.sideFrom;
    if (pos === h.from) break;
    delta = h.sideTo - h.to;
  }
  return pos + delta;
}

// The source after the change that turned `before` into `after` (both the
// serialiser's text); null when the two cannot be aligned.
export function patchSource(source: string, before: string, after: string): string | null {
  if (before === after) return source;
  if (source === before) return after;
  let p = 0;
  const min = Math.min(before.length, after.length);
  while (p < min && before[p] === after[p]) p++;
  let s = 0;
  while (s < min - p && before[before.length - 1 - s] === after[after.length - 1 - s]) s++;
  let q = before.length - s;
  let qa = after.length - s;
  const maxD = Math.min(MAX_ALIGN_D, Math.floor(ALIGN_BUDGET / (before.length + source.length)));
  const hunks = myersDiff(before.split(""), source.split(""), same, maxD);
  if (!hunks) return null;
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
  const sp = mapStart(hunks, p);
  let sq = mapEnd(hunks, q);
  if (sq < sp) sq = sp;
  return source.slice(0, sp) + after.slice(p, qa) + source.slice(sq);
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
// padding. `changed` tells for each row which cells differ; null when the
// source's lines do not line up with the rows.
export function patchTable(
  source: string,
  before: string,
  after: string,
  changed: (boolean[] | null)[],
): string | null {
  const src = source.split("\n");
  const old = before.split("\n");
  const now = after.split("\n");
  const rows = changed.length;
  if (src.length !== rows + 1 || old.length !== rows + 1 || now.length !== rows + 1) return null;
  const out = [...src];
  for (let r = 0; r < rows; r++) {
    const cells = changed[r];
    if (!cells) continue;
    const line = r === 0 ? 0 : r + 1;
    const s = splitRow(src[line]!);
    const a = cellsOf(splitRow(old[line]!));
    const b = cellsOf(splitRow(now[line]!));
    const sc = cellsOf(s);
    if (sc.length !== cells.length || a.length !== cells.length || b.length !== cells.length) return null;
    for (let c = 0; c < cells.length; c++) {
      if (!cells[c]) continue;
      const raw = sc[c]!;
      const lead = /^\s*/.exec(raw)![0];
      const body = raw.trim();
      const trail = raw.slice(lead.length + body.length);
      const next = patchSource(body, a[c]!.trim(), b[c]!.trim());
      if (next === null) return null;
      s.pieces[s.first + c] = (lead || (next ? " " : "")) + next + (trail || (next ? " " : ""));
    }
    out[line] = s.pieces.join("|");
  }
  return out.join("\n");
}
