// Word motion and deletion by the platform's Unicode word segmentation.
import { EditorSelection, type StateCommand } from "@codemirror/state";

type Segmenter = { segment(text: string): Iterable<{ index: number; segment: string; isWordLike?: boolean }> };

function segmenter(): Segmenter | null {
  const Ctor = (Intl as unknown as { Segmenter?: new (l?: string, o?: { granularity: string }) => Segmenter })
    .Segmenter;
  return Ctor ? new Ctor(undefined, { granularity: "word" }) : null;
}

/** The next word boundary after (or before) `offset` in `text`: a word's end going forward, its start going back. */
function wordBoundary(text: string, offset: number, forward: boolean): number {
  const seg = segmenter();
  const words: Array<[number, number]> = [];
  if (seg) {
    for (const s of seg.segment(text)) if (s.isWordLike) words.push([s.index, s.index + s.segment.length]);
  } else {
    for (const m of text.matchAll(/[\p{L}\p{N}_]+/gu)) words.push([m.index ?? 0, (m.index ?? 0) + m[0].length]);
  }
  if (forward) {
    for (const [, end] of words) if (end > offset) return end;
    return text.length;
  }
  for (let i = words.length - 1; i >= 0; i--) {
    const start = words[i]![0];
    if (start < offset) return start;
  }
  return 0;
}

function target(state: Parameters<StateCommand>[0]["state"], forward: boolean): number {
  const head = state.selection.main.head;
  const line = state.doc.lineAt(head);
  const off = head - line.from;
  if (forward && off === line.length) return Math.min(state.doc.length, line.to + 1);
  if (!forward && off === 0) return Math.max(0, line.from - 1);
  return line.from + wordBoundary(line.text, off, forward);
}

export const moveWord =
  (forward: boolean, extend = false): StateCommand =>
  ({ state, dispatch }) => {
    if (state.selection.ranges.length !== 1) return false;
    const to = target(state, forward);
    const anchor = extend ? state.selection.main.anchor : to;
    dispatch(
      state.update({ selection: EditorSelection.single(anchor, to), userEvent: "select", scrollIntoView: true }),
    );
    return true;
  };

export const deleteWord =
  (forward: boolean): StateCommand =>
  ({ state, dispatch }) => {
    const sel = state.selection.main;
    if (state.selection.ranges.length !== 1 || !sel.empty) return false;
    const to = target(state, forward);
    const [from, end] = forward ? [sel.head, to] : [to, sel.head];
    if (from === end) return true;
    dispatch(
      state.update({
        changes: { from, to: end },
        selection: EditorSelection.cursor(from),
        userEvent: forward ? "delete.forward" : "delete.backward",
        scrollIntoView: true,
      }),
    );
    return true;
  };
