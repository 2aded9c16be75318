// Up and Down over runs of blank lines: most of a run is not shown, so the
// caret steps onto the shown ones and skips the rest instead of landing on a
// line that would pop into view under it.
import { EditorSelection, type EditorState, type SelectionRange } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { visibleBlankLines } from "../../decorations/spacing";
import { objectOnLine } from "./gap";

const BLANK = /^(?:[ \t]*>[ \t]?)*[ \t]*$/;

function blank(state: EditorState, n: number): boolean {
  return BLANK.test(state.doc.line(n).text);
}

/**
 * Where Up (`down` false) or Down takes a caret at `head` when a blank run is next to it or holds it,
 * or when an image paragraph is next: the image is then selected whole.
 */
export function blankLineStep(state: EditorState, head: number, down: boolean): SelectionRange | null {
  const doc = state.doc;
  const line = doc.lineAt(head);
  const step = down ? 1 : -1;
  const onBlank = blank(state, line.number);
  const next = line.number + step;
  if (next < 1 || next > doc.lines) return null;
  if (!onBlank && !blank(state, next)) return imageOn(state, next);
  // The run of blank lines holding the caret's line or next to it.
  let a = onBlank ? line.number : next;
  let b = a;
  while (a > 1 && blank(state, a - 1)) a--;
  while (b < doc.lines && blank(state, b + 1)) b++;
  const n = b - a + 1;
  const where = a === 1 ? "start" : b === doc.lines ? "end" : "between";
  const shown = visibleBlankLines(n, where).map((i) => a + i);
  const candidates = down ? shown.filter((m) => m > line.number) : shown.filter((m) => m < line.number).reverse();
  if (candidates.length) return EditorSelection.cursor(doc.line(candidates[0]!).from);
  const beyond = down ? b + 1 : a - 1;
  if (beyond < 1 || beyond > doc.lines) return null;
  // Other objects have their own ways in.
  if (objectOnLine(state, beyond)) return imageOn(state, beyond);
  const target = doc.line(beyond);
  return EditorSelection.cursor(target.from + Math.min(head - line.from, target.length));
}

function imageOn(state: EditorState, n: number): SelectionRange | null {
  const o = objectOnLine(state, n);
  return o?.kind === "image" ? EditorSelection.range(o.from, o.to) : null;
}

const move = (down: boolean) => (view: EditorView) => {
  const state = view.state;
  const sel = state.selection;
  if (sel.ranges.length !== 1 || !sel.main.empty) return false;
  const head = sel.main.head;
  const line = state.doc.lineAt(head);
  // Only from the line's first or last visual line.
  if (state.doc.lineAt(view.moveVertically(sel.main, down).head).number === line.number) return false;
  const to = blankLineStep(state, head, down);
  if (to === null) return false;
  view.dispatch({ selection: EditorSelection.create([to]), userEvent: "select", scrollIntoView: true });
  return true;
};

export const blankLineKeymap = [
  { key: "ArrowUp", run: move(false) },
  { key: "ArrowDown", run: move(true) },
];
