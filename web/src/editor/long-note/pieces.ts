// The document parsed in pieces of about C characters, so an edit costs one
// piece's parse. Boundaries fall only between top-level blocks that may be
// parsed apart; trees are parsed lazily and kept until their piece changes.
import { StateField, type ChangeSet, type EditorState, type Text, type Transaction } from "@codemirror/state";
import { TreeFragment, type ChangedRange, type Tree } from "@lezer/common";
import { readText } from "../../shared/storage";
import { FenceTracker } from "./fenceTracker";
import { collectDefinitions, DEFINITION_LINE, parseMarkdown, sameLabels, type Definitions } from "./grammar";

const LONG_NOTE_CHUNK_KEY = "lirn.longNoteChunk";

// A key reparses and walks its whole piece, so pieces stay small; the
// opening's cost hardly grows with their number.
function readChunk(): number {
  const raw = readText(LONG_NOTE_CHUNK_KEY);
  const value = raw === null ? NaN : Number(raw);
  return Number.isFinite(value) && value > 0 ? value : 4_000;
}

export const CHUNK = readChunk();

// What find sees of a piece (built by the find module).
export interface ShownText {
  text: string;
  // Per shown run, five numbers: shown offset, offset from the piece start,
  // shown length, 1 when the run stands for a replaced range, source length.
  runs: number[];
}

// A piece's headings, lines counted from the piece's first line, and the
// fence state the scan began and ended in.
interface PieceHeadings {
  open: string;
  end: string;
  found: { level: number; text: string; line: number }[];
}

export interface PieceIndex {
  starts: number[];
  trees: (Tree | null)[];
  shown: (ShownText | null)[];
  // What the outline found in each piece (built by the outline module).
  headings: (PieceHeadings | null)[];
  definitions: Definitions;
  // Per piece: what an edited piece's old tree lends its next parse.
  fragments: (readonly TreeFragment[] | null)[];
  // After an update: the pieces whose text or extent it changed. A piece
  // outside it holds the same text as before, only moved.
  renewed?: ReadonlySet<number>;
}

const isBlank = (line: string) => {
  for (let i = 0; i < line.length; i++) {
    const c = line.charCodeAt(i);
    if (c !== 32 && c !== 9) return false;
  }
  return true;
};
const LIST_MARKER = /^(?:[-+*]|\d{1,9}[.)])(?:\s|$)/;

export function canStartPiece(line: string): boolean {
  if (line === "") return false;
  const c = line[0]!;
  if (c === " " || c === "\t" || c === ">" || c === "<" || c === "|") return false;
  return !LIST_MARKER.test(line);
}

// Boundaries strictly after `from` and before `to`. The lines are scanned in
// one flat string of the range: walking the document line by line was most
// of the cost of opening a long note.
export function splitPieces(doc: Text, from: number, to: number, chunk = CHUNK): number[] {
  const start = doc.lineAt(from).from;
  return splitText(doc.sliceString(start, doc.lineAt(to).to), start, from, to, chunk);
}

// `text` starts at a line start, at document offset `base`.
function splitText(text: string, base: number, from: number, to: number, chunk: number): number[] {
  const out: number[] = [];
  const tracker = new FenceTracker();
  let prevBlank = false;
  let count = 0;
  for (let pos = 0; ;) {
    const lineFrom = base + pos;
    if (lineFrom >= to) break;
    const nl = text.indexOf("\n", pos);
    const line = text.slice(pos, nl < 0 ? text.length : nl);
    const blank = isBlank(line);
    if (lineFrom > from && prevBlank && count >= chunk && tracker.closed && !blank && canStartPiece(line)) {
      out.push(lineFrom);
      count = 0;
    }
    tracker.advance(line);
    count += line.length + 1;
    prevBlank = blank;
    if (nl < 0) break;
    pos = nl + 1;
  }
  return out;
}

function validBoundary(doc: Text, pos: number): boolean {
  if (pos <= 0 || pos >= doc.length) return false;
  const line = doc.lineAt(pos);
  if (line.from !== pos || line.number === 1) return false;
  if (!canStartPiece(line.text) || isBlank(line.text)) return false;
  return isBlank(doc.line(line.number - 1).text);
}

// The piece holding `pos`: the last start at or before it.
export function pieceAt(index: PieceIndex, pos: number): number {
  const { starts } = index;
  let lo = 0;
  let hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid]! <= pos) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

export function pieceRange(index: PieceIndex, i: number, doc: Text): { from: number; to: number } {
  return { from: index.starts[i]!, to: i + 1 < index.starts.length ? index.starts[i + 1]! : doc.length };
}

// The pieces a change touched: each changed range's pieces and their
// neighbours, whose widgets may have moved across a boundary. A neighbour
// the update left whole (same text, same boundaries) keeps its widgets,
// so typing re-reads one piece, not three.
export function touchedPieces(index: PieceIndex, changes: ChangeSet): Set<number> {
  const touched = new Set<number>();
  const renewed = index.renewed;
  changes.iterChangedRanges((_fa, _ta, fromB, toB) => {
    for (
      let i = Math.max(0, pieceAt(index, fromB) - 1);
      i <= Math.min(index.starts.length - 1, pieceAt(index, toB) + 1);
      i++
    )
      if (!renewed || renewed.has(i)) touched.add(i);
  });
  return touched;
}

// Carries a widget field's set of read piece starts over a change: touched
// pieces that were read come back in `again`, to be read in the same
// transaction (no second dispatch, and unchanged widgets keep their DOM).
export function carryReadPieces(
  read: ReadonlySet<number>,
  changes: ChangeSet,
  index: PieceIndex,
  touched: ReadonlySet<number>,
): { next: Set<number>; again: number[] } {
  const next = new Set<number>();
  const again = new Set<number>();
  for (const s of read) {
    const mapped = changes.mapPos(s, -1);
    const i = pieceAt(index, mapped);
    if (touched.has(i)) again.add(i);
    else if (index.starts[i] === mapped) next.add(mapped);
  }
  for (const i of again) next.add(index.starts[i]!);
  return { next, again: [...again] };
}

export function buildPieceIndex(doc: Text, chunk = CHUNK): PieceIndex {
  const text = doc.toString();
  const starts = [0, ...splitText(text, 0, 0, doc.length, chunk)];
  return {
    starts,
    trees: starts.map(() => null),
    shown: starts.map(() => null),
    headings: starts.map(() => null),
    definitions: text.includes("]:") ? collectDefinitions(text) : new Map(),
    fragments: starts.map(() => null),
  };
}

function linesAround(doc: Text, from: number, to: number): string {
  return doc.sliceString(doc.lineAt(from).from, doc.lineAt(to).to);
}

const DEFINITION_ANYWHERE = new RegExp(DEFINITION_LINE.source, "m");

export function updatePieceIndex(
  index: PieceIndex,
  changes: ChangeSet,
  oldDoc: Text,
  doc: Text,
  chunk = CHUNK,
): PieceIndex {
  if (changes.empty) return index;
  // Touched pieces (with their neighbours) have their boundaries checked;
  // only edited ones lose their tree, lending it to the next parse.
  const touched = new Set<number>();
  const edited = new Set<number>();
  const ranges: { fromA: number; toA: number; fromB: number; toB: number }[] = [];
  let definitionTouched = false;
  changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    const a = pieceAt(index, fromA);
    const b = pieceAt(index, toA);
    for (let p = a; p <= b; p++) edited.add(p);
    touched.add(a - 1);
    touched.add(b + 1);
    for (let p = a; p <= b; p++) touched.add(p);
    ranges.push({ fromA, toA, fromB, toB });
    if (!definitionTouched)
      definitionTouched =
        DEFINITION_ANYWHERE.test(linesAround(oldDoc, fromA, toA)) ||
        DEFINITION_ANYWHERE.test(linesAround(doc, fromB, toB));
  });
  const oldEnd = (i: number) => (i + 1 < index.starts.length ? index.starts[i + 1]! : oldDoc.length);
  const lend = (i: number, newStart: number): readonly TreeFragment[] | null => {
    const tree = index.trees[i];
    if (!tree) return null;
    const from = index.starts[i]!;
    const to = oldEnd(i);
    const local: ChangedRange[] = [];
    for (const r of ranges) {
      if (r.toA < from || r.fromA > to) continue;
      if (r.fromA < from || r.toA > to) return null;
      local.push({ fromA: r.fromA - from, toA: r.toA - from, fromB: r.fromB - newStart, toB: r.toB - newStart });
    }
    return TreeFragment.applyChanges(TreeFragment.addTree(tree), local);
  };
  const starts = [0];
  const trees: (Tree | null)[] = [edited.has(0) ? null : index.trees[0]!];
  const shown: (ShownText | null)[] = [edited.has(0) ? null : index.shown[0]!];
  const headings: (PieceHeadings | null)[] = [edited.has(0) ? null : index.headings[0]!];
  const fragments: (readonly TreeFragment[] | null)[] = [edited.has(0) ? lend(0, 0) : index.fragments[0]!];
  const whole: boolean[] = [!edited.has(0)];
  // With one changed range, the pieces away from it keep everything, only
  // moved: copied in bulk, as walking each of a long note's pieces per key
  // cost more than the edit.
  const n = index.starts.length;
  let [lo, hi, delta] = [1, n, 0];
  if (ranges.length === 1) {
    const r = ranges[0]!;
    lo = Math.max(1, Math.min(...edited) - 1);
    hi = Math.min(n, Math.max(...edited) + 3);
    delta = r.toB - r.fromB - (r.toA - r.fromA);
    starts.push(...index.starts.slice(1, lo));
    trees.push(...index.trees.slice(1, lo));
    shown.push(...index.shown.slice(1, lo));
    headings.push(...index.headings.slice(1, lo));
    fragments.push(...index.fragments.slice(1, lo));
    for (let i = 1; i < lo; i++) whole.push(true);
  }
  for (let i = lo; i < hi; i++) {
    const mapped = changes.mapPos(index.starts[i]!, -1);
    const prev = starts[starts.length - 1]!;
    const drop = mapped <= prev || ((touched.has(i) || touched.has(i - 1)) && !validBoundary(doc, mapped));
    if (drop) {
      whole[whole.length - 1] = false;
      trees[trees.length - 1] = null;
      shown[shown.length - 1] = null;
      headings[headings.length - 1] = null;
      fragments[fragments.length - 1] = null;
      continue;
    }
    starts.push(mapped);
    trees.push(edited.has(i) ? null : index.trees[i]!);
    shown.push(edited.has(i) ? null : index.shown[i]!);
    headings.push(edited.has(i) ? null : index.headings[i]!);
    fragments.push(edited.has(i) ? lend(i, mapped) : index.fragments[i]!);
    whole.push(!edited.has(i));
  }
  for (let i = hi; i < n; i++) {
    starts.push(index.starts[i]! + delta);
    trees.push(index.trees[i]!);
    shown.push(index.shown[i]!);
    headings.push(index.headings[i]!);
    fragments.push(index.fragments[i]!);
    whole.push(true);
  }
  // Re-split pieces that grew past 4 × C.
  for (let i = 0; i < starts.length; i++) {
    const to = i + 1 < starts.length ? starts[i + 1]! : doc.length;
    if (to - starts[i]! <= 4 * chunk) continue;
    const extra = splitPieces(doc, starts[i]!, to, chunk);
    if (extra.length === 0) continue;
    whole[i] = false;
    whole.splice(i + 1, 0, ...extra.map(() => false));
    trees[i] = null;
    shown[i] = null;
    headings[i] = null;
    fragments[i] = null;
    starts.splice(i + 1, 0, ...extra);
    trees.splice(i + 1, 0, ...extra.map(() => null));
    shown.splice(i + 1, 0, ...extra.map(() => null));
    headings.splice(i + 1, 0, ...extra.map(() => null));
    fragments.splice(i + 1, 0, ...extra.map(() => null));
    i += extra.length;
  }
  let definitions = index.definitions;
  if (definitionTouched) {
    definitions = definitionsOf(doc);
    if (!sameLabels(definitions, index.definitions)) {
      trees.fill(null);
      shown.fill(null);
      fragments.fill(null);
      return { starts, trees, shown, headings, definitions, fragments };
    }
  }
  const renewed = new Set<number>();
  whole.forEach((w, i) => w || renewed.add(i));
  return { starts, trees, shown, headings, definitions, fragments, renewed };
}

export const pieceIndexField = StateField.define<PieceIndex>({
  create: (state) => buildPieceIndex(state.doc),
  update: (index, tr: Transaction) =>
    tr.docChanged ? updatePieceIndex(index, tr.changes, tr.startState.doc, tr.state.doc) : index,
});

// The tree of piece i, parsed on first request. Positions are piece-relative.
export function pieceTree(state: EditorState, i: number): Tree {
  const index = state.field(pieceIndexField);
  const cached = index.trees[i];
  if (cached) return cached;
  const { from, to } = pieceRange(index, i, state.doc);
  const tree = parseMarkdown(state.doc.sliceString(from, to), index.definitions, index.fragments[i] ?? undefined);
  index.trees[i] = tree;
  index.fragments[i] = null;
  return tree;
}

// Every definition has "]:" within one line: a note without one skips joining its whole text.
function definitionsOf(doc: Text): Map<string, string> {
  for (const line of doc.iterLines()) if (line.includes("]:")) return collectDefinitions(doc.toString());
  return new Map();
}
