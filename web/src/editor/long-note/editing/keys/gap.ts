// The caret between objects (rules, tables, figures) or between an object and
// the document edge: such a gap has no line of its own, so the caret rests on
// the edge of the object that follows it (or, at the document end, of the one
// before, a final rule too) and the keys move among the objects around it.
import { EditorSelection, type EditorState, type TransactionSpec } from "@codemirror/state";
import { isBlank, quotePrefix } from "../lineShape";
import type { SyntaxNode } from "@lezer/common";
import { gapMove } from "../../decorations/gapMove";
import { visibleBlankLines } from "../../decorations/spacing";
import { blockAt } from "../syntax";

// An image is an image-only paragraph, drawn as a figure on its line.
type ObjectKind = "rule" | "table" | "figure" | "image";

export interface NoteObject {
  kind: ObjectKind;
  /** Start of the first line and end of the last line of its source. */
  from: number;
  to: number;
}

export interface Gap {
  pos: number;
  before: NoteObject | null;
  after: NoteObject | null;
}

/** Marks caret moves made by the gap keys, so the caret filters leave the caret where they put it. */
export { gapMove };

const BARE_BLANK = /^(?:[ \t]*>[ \t]?)*[ \t]*$/;
const FIGURE_FENCE = /^(?:[ \t]*>[ \t]?)*[ \t]*(?:`{3,}|~{3,})[ \t]*(mermaid|svg)\b/;

function blankLine(state: EditorState, n: number): boolean {
  return BARE_BLANK.test(state.doc.line(n).text);
}

/** The object whose source covers line `n`, if any. */
export function objectOnLine(state: EditorState, n: number): NoteObject | null {
  const doc = state.doc;
  if (n < 1 || n > doc.lines) return null;
  const line = doc.line(n);
  const leaf = blockAt(state, line.from + quotePrefix(line.text).length).leaf ?? blockAt(state, line.from).leaf;
  if (!leaf) return null;
  const first = doc.lineAt(leaf.from);
  const last = doc.lineAt(Math.max(leaf.from, leaf.to - (doc.sliceString(leaf.to - 1, leaf.to) === "\n" ? 1 : 0)));
  if (n < first.number || n > last.number) return null;
  let kind: ObjectKind | null = null;
  if (leaf.name === "HorizontalRule") kind = "rule";
  else if (leaf.name === "Table") kind = "table";
  else if (leaf.name === "BlockMath") kind = "figure";
  else if (leaf.name === "FencedCode" && FIGURE_FENCE.test(first.text)) kind = "figure";
  else if (leaf.name === "Paragraph") {
    const text = doc.sliceString(leaf.from, leaf.to).trim();
    if (text.length >= 4 && text.startsWith("$$") && text.endsWith("$$")) kind = "figure";
    else if (first.number === last.number && imageOnly(leaf.node)) kind = "image";
  }
  return kind ? { kind, from: first.from, to: last.to } : null;
}

function imageOnly(paragraph: SyntaxNode): boolean {
  const image = paragraph.firstChild;
  return (
    !!image &&
    image.name === "Image" &&
    image.from === paragraph.from &&
    image.to === paragraph.to &&
    !image.nextSibling
  );
}

type Neighbour = { edge: true; blanks: number } | { edge: false; blanks: number; object: NoteObject | null };

// What stands beyond the blank lines next to line `n` in one direction.
function neighbour(state: EditorState, n: number, down: boolean): Neighbour {
  let blanks = 0;
  let m = n + (down ? 1 : -1);
  while (m >= 1 && m <= state.doc.lines && blankLine(state, m)) {
    blanks++;
    m += down ? 1 : -1;
  }
  if (m < 1 || m > state.doc.lines) return { edge: true, blanks };
  return { edge: false, blanks, object: objectOnLine(state, m) };
}

// Whether the blank lines between two things show none (Enter-made spacing stays hidden).
function hiddenRun(n: Neighbour, atStart: boolean): boolean {
  if (n.edge) return atStart ? n.blanks <= 1 : n.blanks === 0;
  return n.blanks <= 2;
}

/** The gap a collapsed caret at `pos` stands in, if it stands in one. */
export function gapAt(state: EditorState, pos: number): Gap | null {
  const line = state.doc.lineAt(pos);
  const here = objectOnLine(state, line.number);
  if (!here) return null;
  if (pos === here.from || pos === here.from + quotePrefix(line.text).length) {
    const up = neighbour(state, line.number, false);
    if (!hiddenRun(up, true)) return null;
    if (up.edge) return { pos, before: null, after: here };
    if (up.object) return { pos, before: up.object, after: here };
    return null;
  }
  // A rule's line end is the rule itself, except at the document's end: the edge gap.
  if (pos === here.to && (here.kind !== "rule" || here.to === state.doc.length)) {
    const last = state.doc.lineAt(here.to).number;
    const down = neighbour(state, last, true);
    if (!hiddenRun(down, false)) return null;
    if (down.edge) return { pos, before: here, after: null };
    if (down.object) return { pos, before: here, after: down.object };
  }
  return null;
}

/** The gap caret of the state's selection. */
export function currentGap(state: EditorState): Gap | null {
  const sel = state.selection;
  if (sel.ranges.length !== 1 || !sel.main.empty) return null;
  return gapAt(state, sel.main.head);
}

/** The object selected whole (a rule, or a table or figure source), if any. */
export function selectedObject(state: EditorState): NoteObject | null {
  const sel = state.selection;
  if (sel.ranges.length !== 1 || sel.main.empty) return null;
  const o = objectOnLine(state, state.doc.lineAt(sel.main.from).number);
  return o && o.from === sel.main.from && o.to === sel.main.to ? o : null;
}

/** Where the gap before `o` is, if `o` has one above it. */
function gapBefore(state: EditorState, o: NoteObject): Gap | null {
  return gapAt(state, o.from);
}

/** Where the gap after `o` is: before the object that follows, or at the document end. */
function gapAfter(state: EditorState, o: NoteObject): Gap | null {
  const down = neighbour(state, state.doc.lineAt(o.to).number, true);
  if (!hiddenRun(down, false)) return null;
  if (down.edge) return o.kind === "rule" && o.to !== state.doc.length ? null : { pos: o.to, before: o, after: null };
  if (!down.object) return null;
  return { pos: down.object.from, before: o, after: down.object };
}

export type GapStep =
  { stay: true } | { caret: number } | { select: NoteObject } | { open: NoteObject; forward: boolean };

/** Where an arrow key takes a gap caret or a selected object. */
export function stepFrom(state: EditorState, forward: boolean): GapStep | null {
  const gap = currentGap(state);
  if (gap) {
    const target = forward ? gap.after : gap.before;
    if (!target) return { stay: true };
    if (target.kind === "rule") return { select: target };
    return { open: target, forward };
  }
  const o = selectedObject(state);
  if (!o) return null;
  const next = forward ? gapAfter(state, o) : gapBefore(state, o);
  if (next) return { caret: next.pos };
  // Text beyond: the line end above or the line start below.
  const line = state.doc.lineAt(forward ? o.to : o.from);
  const n = line.number + (forward ? 1 : -1);
  if (n < 1 || n > state.doc.lines) return { stay: true };
  let m = n;
  const nb = neighbour(state, line.number, forward);
  if (nb.blanks > 0) {
    // The first shown blank line on the way, else what lies beyond the run.
    const a = forward ? n : n - nb.blanks + 1;
    const shown = visibleBlankLines(nb.blanks, nb.edge ? (forward ? "end" : "start") : "between").map((i) => a + i);
    if (shown.length) m = forward ? shown[0]! : shown[shown.length - 1]!;
    else if (nb.edge) return { stay: true };
    else m = forward ? n + nb.blanks : n - nb.blanks;
  }
  const target = state.doc.line(m);
  const other = objectOnLine(state, m);
  if (other) return other.kind === "rule" ? { select: other } : { open: other, forward };
  return { caret: forward ? target.from + quotePrefix(target.text).length : target.to };
}

function prefixOf(state: EditorState, gap: Gap): string {
  const o = gap.after ?? gap.before!;
  return quotePrefix(state.doc.lineAt(o.from).text);
}

/** A new paragraph in the gap holding `text`, the caret after the text. */
export function paragraphInGap(state: EditorState, gap: Gap, text: string, userEvent: string): TransactionSpec {
  const q = prefixOf(state, gap);
  const blank = q.trimEnd();
  let from: number;
  let to: number;
  let insert: string;
  let caret: number;
  if (gap.before && gap.after) {
    from = gap.before.to;
    to = gap.after.from;
    insert = "\n" + blank + "\n" + q + text + "\n" + blank + "\n";
    caret = from + 1 + blank.length + 1 + q.length + text.length;
  } else if (gap.after) {
    from = 0;
    to = gap.after.from;
    insert = q + text + "\n" + blank + "\n";
    caret = q.length + text.length;
  } else {
    from = gap.before!.to;
    to = state.doc.length;
    insert = "\n" + blank + "\n" + q + text;
    caret = from + insert.length;
  }
  // Keep the bytes that already read as the new spacing.
  const old = state.doc.sliceString(from, to);
  if (gap.after && insert.endsWith(old) && insert.length > old.length) {
    insert = insert.slice(0, insert.length - old.length);
    to = from;
  }
  return { changes: { from, to, insert }, selection: EditorSelection.cursor(caret), userEvent, scrollIntoView: true };
}

/** Removes a selected object and the blank lines around it that would double up. */
export function deleteObject(state: EditorState, o: NoteObject, userEvent: string): TransactionSpec {
  const doc = state.doc;
  const firstLine = doc.lineAt(o.from).number;
  const lastLine = doc.lineAt(o.to).number;
  let from = o.from;
  let to = o.to < doc.length ? o.to + 1 : o.to;
  const above = firstLine > 1 ? doc.line(firstLine - 1) : null;
  if (!above || isBlank(above.text.slice(quotePrefix(above.text).length))) {
    let n = lastLine + 1;
    while (n <= doc.lines && blankLine(state, n)) n++;
    to = n <= doc.lines ? doc.line(n).from : doc.length;
    if (above && n > doc.lines) {
      // At the end: the blank lines above go too, back to the text.
      let m = firstLine - 1;
      while (m >= 1 && blankLine(state, m)) m--;
      from = m >= 1 ? doc.line(m).to : 0;
    }
  }
  return { changes: { from, to }, selection: EditorSelection.cursor(from), userEvent, scrollIntoView: true };
}

/** Backspace (`forward` false) or Delete at a gap selects the object on that side. */
export function selectAcrossGap(state: EditorState, forward: boolean): TransactionSpec | true | null {
  const gap = currentGap(state);
  if (!gap) return null;
  const o = forward ? gap.after : gap.before;
  if (!o) return true;
  return {
    selection: EditorSelection.single(o.from, o.to),
    userEvent: "select",
    annotations: gapMove.of(true),
    scrollIntoView: true,
  };
}
