// Three-way merge of a Markdown text line by line, with a word merge inside a
// line both sides changed. The long-note editor applies its result.
import { myersDiff } from "../../shared/diff";
import { groupHunks } from "./groups";
import { isWordToken, mergeTokens, tokenize } from "./tokenMerge";

export const LINE_EDIT_CAP = 4_000;
export const TOKEN_EDIT_CAP = 500;

// Ranges are in mine's lines, as mine stands before any edit is applied.
type LineEdit =
  | { lines: true; from: number; to: number; text: string[]; before: string[] }
  | { lines: false; line: number; from: number; to: number; text: string; before: string };

interface LinePlace {
  from: number;
  to: number;
  theirs: string[];
}

export type LineMerge = { kind: "whole" } | { kind: "merge" | "choose"; edits: LineEdit[]; places: LinePlace[] };

const eq = (a: string, b: string) => a === b;

export function splitLines(text: string): string[] {
  return text.split("\n");
}

export function mergeLines(base: string, mine: string, theirs: string): LineMerge {
  const b = splitLines(base);
  const m = splitLines(mine);
  const t = splitLines(theirs);
  const mh = myersDiff(b, m, eq, LINE_EDIT_CAP);
  const th = myersDiff(b, t, eq, LINE_EDIT_CAP);
  if (!mh || !th) return { kind: "whole" };
  const edits: LineEdit[] = [];
  const places: LinePlace[] = [];
  for (const g of groupHunks(mh, th)) {
    const mineLines = m.slice(g.mineFrom, g.mineTo);
    const theirsLines = t.slice(g.theirsFrom, g.theirsTo);
    if (!g.theirsChanged) continue;
    if (!g.mineChanged) {
      edits.push({ lines: true, from: g.mineFrom, to: g.mineTo, text: theirsLines, before: mineLines });
      continue;
    }
    if (mineLines.length === theirsLines.length && mineLines.every((l, i) => l === theirsLines[i])) continue;
    if (g.to - g.from === 1 && mineLines.length === 1 && theirsLines.length === 1) {
      const words = mergeWords(b[g.from]!, mineLines[0]!, theirsLines[0]!);
      if (words) {
        for (const w of words) edits.push({ lines: false, line: g.mineFrom, ...w });
        continue;
      }
    }
    places.push({ from: g.mineFrom, to: g.mineTo, theirs: theirsLines });
  }
  return { kind: places.length > 0 ? "choose" : "merge", edits, places };
}

// Character edits inside mine's line, or null when the changes collide.
export function mergeWords(
  base: string,
  mine: string,
  theirs: string,
): { from: number; to: number; text: string; before: string }[] | null {
  const mt = tokenize(mine);
  const r = mergeTokens(tokenize(base), mt, tokenize(theirs), eq, isWordToken, (x, y, same) =>
    myersDiff(x, y, same, TOKEN_EDIT_CAP),
  );
  if (!r) return null;
  // Back to character offsets in mine's line, as mine stands.
  const offsets = [0];
  for (const tok of mt) offsets.push(offsets[offsets.length - 1]! + tok.length);
  let shift = 0;
  return r.edits.map((e) => {
    const start = e.from - shift;
    shift += e.inserted.length - e.removed.length;
    const from = offsets[start]!;
    const before = e.removed.join("");
    return { from, to: from + before.length, text: e.inserted.join(""), before };
  });
}

export interface AppliedLineMerge {
  text: string;
  // places and changes in the merged text's lines
  places: LinePlace[];
  changes: { from: number; to: number; before: string[]; lines: boolean }[];
}

// Applies the automatic edits to mine; places keep mine's lines.
export function applyLineMerge(
  mine: string,
  merge: Extract<LineMerge, { kind: "merge" | "choose" }>,
): AppliedLineMerge {
  const lines = splitLines(mine);
  type Item = { at: number; kind: "edit"; edit: LineEdit } | { at: number; kind: "place"; place: LinePlace };
  const items: Item[] = [
    ...merge.edits.map((edit): Item => ({ at: edit.lines ? edit.from : edit.line, kind: "edit", edit })),
    ...merge.places.map((place): Item => ({ at: place.from, kind: "place", place })),
  ].sort((a, b) => a.at - b.at);
  const out: string[] = [];
  const places: LinePlace[] = [];
  const changes: AppliedLineMerge["changes"] = [];
  let i = 0;
  for (let k = 0; k < items.length; k++) {
    const item = items[k]!;
    while (i < item.at) out.push(lines[i++]!);
    if (item.kind === "place") {
      const from = out.length;
      for (; i < item.place.to; i++) out.push(lines[i]!);
      places.push({ from, to: out.length, theirs: item.place.theirs });
    } else if (item.edit.lines) {
      const from = out.length;
      out.push(...item.edit.text);
      i = item.edit.to;
      changes.push({ from, to: out.length, before: item.edit.before, lines: true });
    } else {
      // every word edit of this line, applied from its end
      const edits: LineEdit[] = [item.edit];
      while (
        items[k + 1]?.kind === "edit" &&
        items[k + 1]!.at === item.at &&
        !(items[k + 1] as { edit: LineEdit }).edit.lines
      )
        edits.push((items[++k] as { edit: LineEdit }).edit);
      let line = lines[i]!;
      for (const e of [...edits].reverse()) if (!e.lines) line = line.slice(0, e.from) + e.text + line.slice(e.to);
      changes.push({ from: out.length, to: out.length + 1, before: [lines[i]!], lines: false });
      out.push(line);
      i++;
    }
  }
  while (i < lines.length) out.push(lines[i++]!);
  return { text: out.join("\n"), places, changes };
}
