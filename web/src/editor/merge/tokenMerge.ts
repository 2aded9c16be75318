// Merges two edits of one line (or one text block) token by token, when
// their changes sit apart with at least one word between them.
import type { Hunk, Same } from "../../shared/diff";

const CJK = "\\p{Script=Han}\\p{Script=Hiragana}\\p{Script=Katakana}\\p{Script=Hangul}";
const TOKEN = new RegExp(`[${CJK}]|(?:(?![${CJK}])[\\p{L}\\p{N}\\p{M}_'’])+|\\s+|[\\s\\S]`, "gu");
const WORDISH = /[\p{L}\p{N}]/u;

export function tokenize(text: string): string[] {
  return text.match(TOKEN) ?? [];
}

export const isWordToken = (token: string): boolean => WORDISH.test(token);

export type Differ<T> = (base: readonly T[], side: readonly T[], same: Same<T>) => Hunk[] | null;

// The merged tokens and the edits applied to mine, or null when the two
// sides' changes overlap or touch.
export function mergeTokens<T>(
  base: readonly T[],
  mine: readonly T[],
  theirs: readonly T[],
  same: Same<T>,
  isWord: (t: T) => boolean,
  diff: Differ<T>,
): { tokens: T[]; edits: { from: number; to: number; inserted: T[]; removed: T[] }[] } | null {
  const mh = diff(base, mine, same);
  const th = diff(base, theirs, same);
  if (!mh || !th) return null;
  const sameSlice = (x: Hunk, y: Hunk) => {
    if (x.from !== y.from || x.to !== y.to || x.sideTo - x.sideFrom !== y.sideTo - y.sideFrom) return false;
    for (let i = 0; i < x.sideTo - x.sideFrom; i++)
      if (!same(mine[x.sideFrom + i]!, theirs[y.sideFrom + i]!)) return false;
    return true;
  };
  const remaining = th.filter((t) => !mh.some((m) => sameSlice(m, t)));
  for (const t of remaining)
    for (const m of mh) {
      const lo = Math.max(t.from, m.from);
      const hi = Math.min(t.to, m.to);
      if (lo < hi) return null;
      // Apart or touching: only a word between them keeps them apart.
      const gapFrom = Math.min(t.to, m.to);
      const gapTo = Math.max(t.from, m.from);
      let word = false;
      for (let i = gapFrom; i < gapTo; i++) if (isWord(base[i]!)) word = true;
      if (!word) return null;
    }
  // Apply theirs' changes from the end, each at its place in mine.
  const out = [...mine];
  const edits: { from: number; to: number; inserted: T[]; removed: T[] }[] = [];
  const toMine = (p: number) =>
    p +
    mh
      .filter((m) => m.to <= p && !(m.from === p && m.to === p))
      .reduce((s, m) => s + (m.sideTo - m.sideFrom) - (m.to - m.from), 0);
  for (const t of [...remaining].sort((a, b) => b.from - a.from)) {
    const from = toMine(t.from);
    const to = from + (t.to - t.from);
    const inserted = theirs.slice(t.sideFrom, t.sideTo);
    const removed = out.splice(from, to - from, ...inserted);
    edits.push({ from, to: from + inserted.length, inserted, removed });
  }
  // Positions of earlier edits shift with the later ones applied before them.
  edits.reverse();
  let shift = 0;
  for (const e of edits) {
    e.from += shift;
    e.to += shift;
    shift += e.inserted.length - e.removed.length;
  }
  return { tokens: out, edits };
}
