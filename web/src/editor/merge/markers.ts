// The comments that keep both versions of an undecided place in the file, so
// a note closed mid-review can resume it when opened again.

export const MARKER_YOURS =
  "<!-- lirn:undecided yours: two versions of this part, not chosen yet. Yours first, then the new one. -->";
export const MARKER_NEW = "<!-- lirn:undecided new -->";
export const MARKER_END = "<!-- lirn:undecided end -->";
export const MARKER_HINT = "lirn:undecided";

export type MarkerKind = "yours" | "new" | "end";

// A whole line (with any quote and list prefix) holding one marker.
const MARKER_LINE =
  /^((?:[ \t]*>[ \t]?)*[ \t]*(?:(?:[-*+]|\d{1,9}[.)])[ \t]+)?)<!--\s*lirn:undecided\s+(yours|new|end)\b[\s\S]*-->\s*$/;
// The trimmed value of an HTML node in the rich editor.
const MARKER_HTML = /^<!--\s*lirn:undecided\s+(yours|new|end)\b[\s\S]*-->$/;

export function markerOfLine(line: string): { kind: MarkerKind; prefix: string } | null {
  const m = MARKER_LINE.exec(line);
  return m ? { kind: m[2] as MarkerKind, prefix: m[1]! } : null;
}

export function markerOfHtml(value: string): MarkerKind | null {
  const m = MARKER_HTML.exec(value.trim());
  return m ? (m[1] as MarkerKind) : null;
}

export interface MarkerSection {
  yours: number;
  new: number;
  end: number;
}

// Complete sections only: yours, then new, then end, with no other marker
// between. A stray marker (pasted from another note, say) starts over or is
// left as text, so it never pairs with the wrong section.
export function findSections(kinds: readonly (MarkerKind | null)[]): MarkerSection[] {
  const out: MarkerSection[] = [];
  let yours = -1;
  let mid = -1;
  kinds.forEach((kind, i) => {
    if (kind === "yours") {
      yours = i;
      mid = -1;
    } else if (kind === "new") {
      if (yours >= 0 && mid < 0) mid = i;
      else yours = mid = -1;
    } else if (kind === "end") {
      if (yours >= 0 && mid >= 0) out.push({ yours, new: mid, end: i });
      yours = mid = -1;
    }
  });
  return out;
}

const QUOTE = /^(?:[ \t]*>[ \t]?)*/;
const blank = (line: string) => line.replace(QUOTE, "").trim() === "";

function trimBlank(lines: string[]): string[] {
  let a = 0;
  let b = lines.length;
  while (a < b && blank(lines[a]!)) a++;
  while (b > a && blank(lines[b - 1]!)) b--;
  return lines.slice(a, b);
}

// The marker form of one place in a line text: the markers carry the quote
// prefix of the place, and the parts are apart by blank lines.
export function markerBlock(mine: string[], theirs: string[], prefix: string): string[] {
  const gap = prefix.trimEnd();
  const parts = [[prefix + MARKER_YOURS], mine, [prefix + MARKER_NEW], theirs, [prefix + MARKER_END]].filter(
    (p) => p.length > 0,
  );
  return parts.flatMap((p, i) => (i === 0 ? p : [gap, ...p]));
}

export const quotePrefix = (line: string | undefined): string => (line ?? "").match(QUOTE)?.[0] ?? "";

// Reads the complete marker sections back: mine stays in the text and each
// section becomes a place over it with theirs aside.
export function readMarkedLines(lines: readonly string[]): {
  lines: string[];
  places: { from: number; to: number; theirs: string[] }[];
} {
  const sections = findSections(lines.map((l) => markerOfLine(l)?.kind ?? null));
  const out: string[] = [];
  const places: { from: number; to: number; theirs: string[] }[] = [];
  let i = 0;
  for (const s of sections) {
    while (i < s.yours) out.push(lines[i++]!);
    const mine = trimBlank(lines.slice(s.yours + 1, s.new));
    const theirs = trimBlank(lines.slice(s.new + 1, s.end));
    i = s.end + 1;
    if (mine.length === 0) while (i < lines.length && blank(lines[i]!)) i++;
    const from = out.length;
    out.push(...mine);
    places.push({ from, to: out.length, theirs });
  }
  while (i < lines.length) out.push(lines[i++]!);
  return { lines: out, places };
}

// Every place in its marker form; the inverse of readMarkedLines.
export function writeMarkedLines(
  lines: readonly string[],
  places: readonly { from: number; to: number; theirs: string[] }[],
): string[] {
  const out: string[] = [];
  let i = 0;
  for (const p of [...places].sort((a, b) => a.from - b.from)) {
    while (i < p.from) out.push(lines[i++]!);
    const mine = lines.slice(p.from, p.to);
    out.push(...markerBlock(mine, p.theirs, quotePrefix(mine[0] ?? lines[p.from - 1])));
    if (mine.length === 0 && i < lines.length && !blank(lines[i]!)) out.push(quotePrefix(lines[i]).trimEnd());
    i = p.to;
  }
  while (i < lines.length) out.push(lines[i++]!);
  return out;
}
