// Groups the hunks of base→mine and base→theirs into the regions where the
// two sides must be looked at together.
import type { Hunk } from "../../shared/diff";

export interface Group {
  // base range
  from: number;
  to: number;
  mineChanged: boolean;
  theirsChanged: boolean;
  // the matching ranges of each side
  mineFrom: number;
  mineTo: number;
  theirsFrom: number;
  theirsTo: number;
}

// A hunk replacing n items with n items is n one-item hunks, so parallel
// edits of neighbouring lines stay apart.
export function splitEvenHunks(hunks: Hunk[]): Hunk[] {
  const out: Hunk[] = [];
  for (const h of hunks) {
    const n = h.to - h.from;
    if (n > 1 && n === h.sideTo - h.sideFrom)
      for (let i = 0; i < n; i++)
        out.push({ from: h.from + i, to: h.from + i + 1, sideFrom: h.sideFrom + i, sideTo: h.sideFrom + i + 1 });
    else out.push(h);
  }
  return out;
}

export function groupHunks(mineHunks: Hunk[], theirsHunks: Hunk[]): Group[] {
  const all = [
    ...splitEvenHunks(mineHunks).map((h) => ({ h, mine: true })),
    ...splitEvenHunks(theirsHunks).map((h) => ({ h, mine: false })),
  ].sort((a, b) => a.h.from - b.h.from || a.h.to - b.h.to || (a.mine === b.mine ? 0 : a.mine ? -1 : 1));
  const raw: { from: number; to: number; mine: Hunk[]; theirs: Hunk[]; inserts: Set<number> }[] = [];
  for (const { h, mine } of all) {
    const g = raw[raw.length - 1];
    const insertion = h.from === h.to;
    if (g && (h.from < g.to || (insertion && g.inserts.has(h.from)))) {
      g.to = Math.max(g.to, h.to);
      (mine ? g.mine : g.theirs).push(h);
      if (insertion) g.inserts.add(h.from);
    } else {
      raw.push({
        from: h.from,
        to: h.to,
        mine: mine ? [h] : [],
        theirs: mine ? [] : [h],
        inserts: new Set(insertion ? [h.from] : []),
      });
    }
  }
  let mineDelta = 0;
  let theirsDelta = 0;
  const out: Group[] = [];
  for (const g of raw) {
    const md = g.mine.reduce((s, h) => s + (h.sideTo - h.sideFrom) - (h.to - h.from), 0);
    const td = g.theirs.reduce((s, h) => s + (h.sideTo - h.sideFrom) - (h.to - h.from), 0);
    out.push({
      from: g.from,
      to: g.to,
      mineChanged: g.mine.length > 0,
      theirsChanged: g.theirs.length > 0,
      mineFrom: g.from + mineDelta,
      mineTo: g.to + mineDelta + md,
      theirsFrom: g.from + theirsDelta,
      theirsTo: g.to + theirsDelta + td,
    });
    mineDelta += md;
    theirsDelta += td;
  }
  return out;
}
