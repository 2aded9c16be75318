// Typing inside one paragraph or heading leaves every other block's
// decorations as they were, only moved: the edited block is rebuilt alone and
// the rest of the viewport's set is mapped. Rebuilding the whole viewport per
// key, and CodeMirror's comparison of two unrelated sets, was most of a key's
// decoration cost on a long note.
import type { ChangeSet, EditorState, Range } from "@codemirror/state";
import type { Decoration } from "@codemirror/view";
import { pieceAt, pieceIndexField, pieceTree } from "../pieces";
import { buildDecorations, isBlankText, type BuildInput, type Built } from "./build";
import { leafAt, type ChainNode, type Leaf } from "./leaves";

const INLINE_ONLY = /^(?:Paragraph|ATXHeading[1-6])$/;

function leafAround(state: EditorState, pos: number): Leaf | null {
  const index = state.field(pieceIndexField);
  const i = pieceAt(index, pos);
  return leafAt(pieceTree(state, i), index.starts[i]!, pos);
}

// The same block before and after the change: same containers, same kind,
// same extent once moved, same next sibling kinds.
function sameBlock(a: readonly ChainNode[], b: readonly ChainNode[], changes: ChangeSet): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i]!;
    const y = b[i]!;
    if (x.name !== y.name || x.next !== y.next || !!x.displayMath !== !!y.displayMath) return false;
    if (changes.mapPos(x.from, -1) !== y.from || changes.mapPos(x.to, 1) !== y.to) return false;
  }
  return true;
}

function linesOf(state: EditorState, leaf: Leaf): { from: number; to: number } {
  const doc = state.doc;
  const end = leaf.to > leaf.from && doc.sliceString(leaf.to - 1, leaf.to) === "\n" ? leaf.to - 1 : leaf.to;
  return { from: doc.lineAt(leaf.from).from, to: doc.lineAt(Math.max(leaf.from, end)).to };
}

const inside = (r: { from: number; to: number }, from: number, to: number) => from >= r.from && to <= r.to;
const crosses = (r: { from: number; to: number }, from: number, to: number) =>
  !inside(r, from, to) && from < r.to && to > r.from;

export interface PlainEdit {
  // The edited block's lines before and after the change.
  oldLines: { from: number; to: number };
  lines: { from: number; to: number };
  delta: number;
}

const plainEdits = new WeakMap<EditorState, { start: EditorState; edit: PlainEdit | null }>();

// A single change inside one paragraph or ATX heading that leaves the block
// itself (kind, containers, extent, neighbours' kinds), the piece boundaries
// and the link definitions as they were: every other block is unchanged,
// only moved.
export function plainEdit(startState: EditorState, state: EditorState, changes: ChangeSet): PlainEdit | null {
  const hit = plainEdits.get(state);
  if (hit && hit.start === startState) return hit.edit;
  const edit = findPlainEdit(startState, state, changes);
  plainEdits.set(state, { start: startState, edit });
  return edit;
}

function findPlainEdit(startState: EditorState, state: EditorState, changes: ChangeSet): PlainEdit | null {
  const oldIndex = startState.field(pieceIndexField);
  const index = state.field(pieceIndexField);
  if (index.definitions !== oldIndex.definitions || index.starts.length !== oldIndex.starts.length) return null;
  for (let i = 0; i < index.starts.length; i++)
    if (changes.mapPos(oldIndex.starts[i]!, -1) !== index.starts[i]) return null;
  let span: { fromA: number; toA: number; fromB: number; toB: number } | null = null;
  let many = false;
  changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    if (span) many = true;
    span = { fromA, toA, fromB, toB };
  });
  if (!span || many) return null;
  const { fromA, toA, fromB, toB } = span;
  const before = leafAround(startState, fromA);
  const after = leafAround(state, fromB);
  // A display-math paragraph is drawn as a block widget: its text is the widget's.
  if (!before || !after || !INLINE_ONLY.test(after.name) || after.chain[after.chain.length - 1]!.displayMath)
    return null;
  if (before.to < toA || after.to < toB || !sameBlock(before.chain, after.chain, changes)) return null;
  const oldLines = linesOf(startState, before);
  const lines = linesOf(state, after);
  if (fromA < oldLines.from || toA > oldLines.to || lines.from !== oldLines.from) return null;
  const delta = lines.to - oldLines.to;
  if (delta !== toB - fromB - (toA - fromA)) return null;
  return { oldLines, lines, delta };
}

// Rebuilds `old` (built over `oldRanges` of `startState`) for `input` after
// `changes`, or null when the change may reach past one inline block, in
// which case the caller builds the whole set.
export function patchDecorations(
  old: Built,
  startState: EditorState,
  oldRanges: readonly { from: number; to: number }[],
  changes: ChangeSet,
  input: BuildInput,
): Built | null {
  const { state } = input;
  if (input.caretLines.size || input.ranges.length !== oldRanges.length) return null;
  for (let i = 0; i < oldRanges.length; i++) {
    const r = oldRanges[i]!;
    const n = input.ranges[i]!;
    if (changes.mapPos(r.from, -1) !== n.from || changes.mapPos(r.to, 1) !== n.to) return null;
  }
  const edit = plainEdit(startState, state, changes);
  if (!edit) return null;
  const { oldLines, lines, delta } = edit;
  // The block must be drawn whole, as the full build draws a visible block.
  if (!input.ranges.some((r) => r.from <= lines.from && lines.to <= r.to)) return null;
  if (!input.selection.every((r) => inside(lines, r.from, r.to))) return null;
  if (!startState.selection.ranges.every((r) => inside(oldLines, r.from, r.to))) return null;
  const part = buildDecorations({ ...input, ranges: [lines] });
  const add: Range<Decoration>[] = [];
  let stray = false;
  part.decorations.between(lines.from, lines.to, (from, to, value) => {
    if (inside(lines, from, to)) add.push(value.range(from, to));
    else if (crosses(lines, from, to)) stray = true;
  });
  old.decorations.between(oldLines.from, oldLines.to, (from, to) => {
    if (crosses(oldLines, from, to)) stray = true;
  });
  if (stray) return null;
  const decorations = old.decorations.map(changes).update({
    filterFrom: lines.from,
    filterTo: lines.to,
    filter: (from, to) => !inside(lines, from, to),
    add,
  });
  const shift = (p: number) => (p > oldLines.to ? p + delta : p);
  const atomic: [number, number][] = [];
  // The full build keeps a stop at the end of a line that blank lines follow.
  const doc = state.doc;
  const stopAtEnd = lines.to < doc.length && isBlankText(doc.lineAt(lines.to + 1).text);
  const push = (a: number, b: number) => {
    const last = atomic[atomic.length - 1];
    // Ranges meeting at the block's edges join, as the full build joins them
    // (no blank-line stop falls on a non-blank block's first line).
    if (last && (a < last[1] || (a === last[1] && (a === lines.from || (a === lines.to && !stopAtEnd)))))
      last[1] = Math.max(last[1], b);
    else atomic.push([a, b]);
  };
  for (const [a, b] of old.atomic) {
    if (a >= oldLines.from) break;
    push(a, Math.min(b, oldLines.from));
  }
  for (const [a, b] of part.atomic) {
    const from = Math.max(a, lines.from);
    const to = Math.min(b, lines.to);
    if (to > from) push(from, to);
  }
  for (const [a, b] of old.atomic) if (b > oldLines.to) push(Math.max(a, oldLines.to) + delta, b + delta);
  const escapes = [
    ...old.escapes.filter((e) => e < oldLines.from),
    ...part.escapes.filter((e) => e >= lines.from && e <= lines.to),
    ...old.escapes.filter((e) => e > oldLines.to).map(shift),
  ];
  return { decorations, atomic, escapes };
}
