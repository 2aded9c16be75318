// Word-level comparison of the two sides of a conflict card.
export interface WordRun {
  text: string;
  changed: boolean;
}

const WHOLE_SIDE_LIMIT = 600;

const PUNCTUATION = /^[\p{P}\p{S}]+$/u;
const TRAILING_PUNCTUATION = /[\p{P}\p{S}]+$/u;
const isBlank = (s: string) => /^\s*$/.test(s);

function segmentWords(text: string): string[] {
  let raw: string[];
  if (typeof Intl !== "undefined" && "Segmenter" in Intl) {
    const segmenter = new Intl.Segmenter(undefined, { granularity: "word" });
    raw = Array.from(segmenter.segment(text), (s) => s.segment);
  } else {
    raw = text.match(/\s+|\S+/g) ?? [];
  }
  const out: string[] = [];
  for (const segment of raw) {
    const previous = out[out.length - 1];
    if (PUNCTUATION.test(segment) && previous !== undefined && !isBlank(previous))
      out[out.length - 1] = previous + segment;
    else out.push(segment);
  }
  return out;
}

const comparable = (segment: string) => {
  if (PUNCTUATION.test(segment)) return segment;
  return segment.replace(TRAILING_PUNCTUATION, "");
};

// Which of the non-blank segments of each side have a partner on the other.
function matchSegments(a: string[], b: string[]): [boolean[], boolean[]] {
  const ma = new Array<boolean>(a.length).fill(false);
  const mb = new Array<boolean>(b.length).fill(false);
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) {
    ma[start] = mb[start] = true;
    start++;
  }
  let endA = a.length;
  let endB = b.length;
  while (endA > start && endB > start && a[endA - 1] === b[endB - 1]) {
    ma[--endA] = true;
    mb[--endB] = true;
  }
  const n = endA - start;
  const m = endB - start;
  // lcs[i][j]: length of the common subsequence of a[start+i..] and b[start+j..]
  const lcs: Uint16Array[] = Array.from({ length: n + 1 }, () => new Uint16Array(m + 1));
  for (let i = n - 1; i >= 0; i--)
    for (let j = m - 1; j >= 0; j--)
      lcs[i]![j] = a[start + i] === b[start + j] ? lcs[i + 1]![j + 1]! + 1 : Math.max(lcs[i + 1]![j]!, lcs[i]![j + 1]!);
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (a[start + i] === b[start + j]) {
      ma[start + i] = mb[start + j] = true;
      i++;
      j++;
    } else if (lcs[i + 1]![j]! >= lcs[i]![j + 1]!) i++;
    else j++;
  }
  return [ma, mb];
}

function buildRuns(segments: string[], matched: Map<number, boolean>): WordRun[] {
  const runs: WordRun[] = [];
  segments.forEach((segment, k) => {
    let changed: boolean;
    if (!isBlank(segment)) changed = !matched.get(k);
    else {
      const prev = k > 0 ? segments[k - 1] : undefined;
      const next = segments[k + 1];
      changed =
        prev !== undefined &&
        next !== undefined &&
        !isBlank(next) &&
        !isBlank(prev) &&
        !matched.get(k - 1) &&
        !matched.get(k + 1);
    }
    const last = runs[runs.length - 1];
    if (last && last.changed === changed) last.text += segment;
    else runs.push({ text: segment, changed });
  });
  return runs;
}

export function compareWords(mine: string, theirs: string): { mine: WordRun[]; theirs: WordRun[] } {
  const a = segmentWords(mine);
  const b = segmentWords(theirs);
  if (a.length > WHOLE_SIDE_LIMIT || b.length > WHOLE_SIDE_LIMIT) {
    const changed = mine !== theirs;
    return {
      mine: mine === "" ? [] : [{ text: mine, changed }],
      theirs: theirs === "" ? [] : [{ text: theirs, changed }],
    };
  }
  const wordsA = a.map((s, k) => ({ s, k })).filter((x) => !isBlank(x.s));
  const wordsB = b.map((s, k) => ({ s, k })).filter((x) => !isBlank(x.s));
  const [ma, mb] = matchSegments(
    wordsA.map((x) => comparable(x.s)),
    wordsB.map((x) => comparable(x.s)),
  );
  const matchedA = new Map(wordsA.map((x, i) => [x.k, ma[i]!]));
  const matchedB = new Map(wordsB.map((x, i) => [x.k, mb[i]!]));
  return { mine: buildRuns(a, matchedA), theirs: buildRuns(b, matchedB) };
}
