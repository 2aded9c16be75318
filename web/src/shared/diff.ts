// Diffs between a base sequence and one side, as hunks over base ranges.
// Both walks are capped: a diff too large to review in the editor gives null.

export interface Hunk {
  // base range [from, to) replaced by the side's range [sideFrom, sideTo)
  from: number;
  to: number;
  sideFrom: number;
  sideTo: number;
}

export type Same<T> = (a: T, b: T) => boolean;

function trimEnds<T>(a: readonly T[], b: readonly T[], same: Same<T>): { head: number; tail: number } {
  let head = 0;
  while (head < a.length && head < b.length && same(a[head]!, b[head]!)) head++;
  let tail = 0;
  while (tail < a.length - head && tail < b.length - head && same(a[a.length - 1 - tail]!, b[b.length - 1 - tail]!))
    tail++;
  return { head, tail };
}

// Pairs of equal positions (base index, side index) in increasing order turn
// into the hunks between them.
function hunksFromMatches(matches: [number, number][], n: number, m: number, offset: number): Hunk[] {
  const out: Hunk[] = [];
  let i = 0;
  let j = 0;
  for (const [a, b] of [...matches, [n, m] as [number, number]]) {
    if (a > i || b > j) out.push({ from: i + offset, to: a + offset, sideFrom: j + offset, sideTo: b + offset });
    i = a + 1;
    j = b + 1;
  }
  return out;
}

// Myers' O(ND) walk; null when the edit distance exceeds maxD.
export function myersDiff<T>(base: readonly T[], side: readonly T[], same: Same<T>, maxD: number): Hunk[] | null {
  const { head, tail } = trimEnds(base, side, same);
  const a = base.slice(head, base.length - tail);
  const b = side.slice(head, side.length - tail);
  const n = a.length;
  const m = b.length;
  if (n === 0 && m === 0) return [];
  if (n === 0 || m === 0) {
    if (n + m > maxD) return null;
    return [{ from: head, to: head + n, sideFrom: head, sideTo: head + m }];
  }
  const limit = Math.min(maxD, n + m);
  const off = limit + 1;
  let v = new Int32Array(2 * limit + 3);
  const trace: Int32Array[] = [];
  let found = -1;
  for (let d = 0; d <= limit && found < 0; d++) {
    trace.push(v.slice(off - d - 1, off + d + 2));
    const next = v;
    for (let k = -d; k <= d; k += 2) {
      let x = k === -d || (k !== d && v[off + k - 1]! < v[off + k + 1]!) ? v[off + k + 1]! : v[off + k - 1]! + 1;
      let y = x - k;
      while (x < n && y < m && same(a[x]!, b[y]!)) {
        x++;
        y++;
      }
      next[off + k] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
    v = next;
  }
  if (found < 0) return null;
  // Walk back through the saved frontiers, collecting the diagonal matches.
  const matches: [number, number][] = [];
  let x = n;
  let y = m;
  for (let d = found; d > 0; d--) {
    const saved = trace[d]!;
    const prev = (key: number) => saved[key + d + 1]!;
    const k = x - y;
    const down = k === -d || (k !== d && prev(k - 1) < prev(k + 1));
    const pk = down ? k + 1 : k - 1;
    const px = prev(pk);
    const py = px - pk;
    const sx = down ? px : px + 1;
    const sy = sx - k;
    while (x > sx && y > sy) {
      x--;
      y--;
      matches.push([x, y]);
    }
    x = px;
    y = py;
  }
  while (x > 0 && y > 0) {
    x--;
    y--;
    matches.push([x, y]);
  }
  matches.reverse();
  return hunksFromMatches(matches, n, m, head);
}

// Longest common subsequence by table; null when the middle part's length
// product exceeds maxProduct. A tie advances in base first.
export function lcsDiff<T>(base: readonly T[], side: readonly T[], same: Same<T>, maxProduct: number): Hunk[] | null {
  const { head, tail } = trimEnds(base, side, same);
  const a = base.slice(head, base.length - tail);
  const b = side.slice(head, side.length - tail);
  const n = a.length;
  const m = b.length;
  if (n * m > maxProduct) return null;
  const w = m + 1;
  const table = new Uint32Array((n + 1) * w);
  for (let i = n - 1; i >= 0; i--)
    for (let j = m - 1; j >= 0; j--)
      table[i * w + j] = same(a[i]!, b[j]!)
        ? table[(i + 1) * w + j + 1]! + 1
        : Math.max(table[(i + 1) * w + j]!, table[i * w + j + 1]!);
  const matches: [number, number][] = [];
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (same(a[i]!, b[j]!) && table[i * w + j] === table[(i + 1) * w + j + 1]! + 1) {
      matches.push([i, j]);
      i++;
      j++;
    } else if (table[(i + 1) * w + j]! >= table[i * w + j + 1]!) i++;
    else j++;
  }
  return hunksFromMatches(matches, n, m, head);
}
