// Toggling inline marks, typing with pending marks, and formatting-aware deletes.
import { EditorSelection, type EditorState, type StateCommand, type TransactionSpec } from "@codemirror/state";
import { contentStart } from "../lineShape";
import { blockAt, isCode, isHeading } from "../syntax";
import { EMPTY_PENDING, pendingMarks, setPendingMarks, toggleIn, type PendingMarks } from "./pendingMarks";
import { escapeOutOfCode, lineUnits, minimalDiff, serialise, MARKER, type MarkKind, type Unit } from "./segments";

function pendingOf(state: EditorState): PendingMarks {
  return state.field(pendingMarks, false) ?? EMPTY_PENDING;
}

function inTextBlock(state: EditorState, pos: number): boolean {
  const leaf = blockAt(state, pos).leaf;
  return !!leaf && (leaf.name === "Paragraph" || leaf.name === "Task" || isHeading(leaf.name));
}

function marksAt(units: Unit[], pos: number): MarkKind[] {
  const before = units.find((u) => u.to === pos);
  return before ? before.marks : [];
}

/** Applies a toggle of `kind` over a non-empty selection, line by line. */
function toggleSelection(state: EditorState, kind: MarkKind): TransactionSpec | null {
  const { from, to } = state.selection.main;
  const first = state.doc.lineAt(from).number;
  const last = state.doc.lineAt(to).number;
  const lines: Array<{ from: number; units: Unit[]; sel: boolean[]; old: string }> = [];
  let anyHas = false;
  for (let n = first; n <= last; n++) {
    const line = state.doc.line(n);
    if (!inTextBlock(state, line.from + contentStart(line.text))) continue;
    const lu = lineUnits(state, line.from);
    const sel = lu.units.map((u) => u.from < to && u.to > from);
    lu.units.forEach((u, i) => {
      if (sel[i] && !/^\s$/.test(u.text) && u.marks.includes(kind)) anyHas = true;
    });
    lines.push({ from: lu.from, units: lu.units, sel, old: state.sliceDoc(lu.from, lu.to) });
  }
  if (!lines.length) return null;
  const changes = [];
  let selFrom = -1;
  let selTo = -1;
  let delta = 0;
  for (const l of lines) {
    const next = l.units.map((u, i) => {
      if (!l.sel[i]) return u;
      if (anyHas) {
        if (!u.marks.includes(kind)) return u;
        const text = kind === "code" && !u.atom ? escapeOutOfCode(u.text) : u.text;
        return { ...u, text, marks: u.marks.filter((k) => k !== kind) };
      }
      if (u.atom && kind !== "code") return u;
      if (u.marks.includes(kind)) return u;
      return { ...u, marks: [...u.marks, kind] };
    });
    const out = serialise(next);
    const diff = minimalDiff(l.from, l.old, out.text);
    const firstSel = l.sel.indexOf(true);
    const lastSel = l.sel.lastIndexOf(true);
    if (firstSel >= 0) {
      if (selFrom < 0) selFrom = l.from + delta + (out.starts[firstSel] ?? 0);
      selTo = l.from + delta + (out.ends[lastSel] ?? out.text.length);
    }
    if (diff) {
      changes.push(diff);
      delta += diff.insert.length - (diff.to - diff.from);
    }
  }
  if (selFrom < 0) return null;
  return { changes, selection: EditorSelection.single(selFrom, selTo), userEvent: "input.format" };
}

/** Bold, italic, strike or inline code: over a selection, or pending at an empty caret. */
export function toggleMark(kind: MarkKind): StateCommand {
  return ({ state, dispatch }) => {
    if (state.selection.ranges.length !== 1) return false;
    const sel = state.selection.main;
    if (!sel.empty) {
      const spec = toggleSelection(state, kind) ?? fallbackWrap(state, kind);
      if (spec) dispatch(state.update(spec));
      return true;
    }
    const leaf = blockAt(state, sel.head).leaf;
    if (leaf && isCode(leaf.name)) return true;
    const p = pendingOf(state);
    let next: PendingMarks;
    if (p.held && p.held.at === sel.head && p.held.marks.includes(kind)) {
      next = { ...EMPTY_PENDING, on: p.held.marks.filter((k) => k !== kind) };
    } else if (marksAt(lineUnits(state, sel.head).units, sel.head).includes(kind)) {
      next = { ...p, off: toggleIn(p.off, kind) };
    } else {
      next = { ...p, on: toggleIn(p.on, kind) };
    }
    dispatch(state.update({ effects: setPendingMarks.of(next) }));
    return true;
  };
}

/** Selections outside the engine's reach: wrap each line's trimmed text. */
function fallbackWrap(state: EditorState, kind: MarkKind): TransactionSpec | null {
  const { from, to } = state.selection.main;
  if (!inTextBlock(state, from)) return null;
  const text = state.sliceDoc(from, to);
  const m = MARKER[kind];
  const wrapped = text
    .split("\n")
    .map((l) => (l.trim() ? l.replace(/^(\s*)(.*?)(\s*)$/, `$1${m}$2${m}$3`) : l))
    .join("\n");
  return {
    changes: { from, to, insert: wrapped },
    selection: EditorSelection.single(from + m.length, from + wrapped.length - m.length),
    userEvent: "input.format",
  };
}

/**
 * Typing `text` (no line end) at an empty caret through the engine, when pending
 * marks, a held run or a trailing space at a run's end make the default wrong.
 */
/** A blank line in no block, where typing starts a new paragraph. */
function onBlankLine(state: EditorState, pos: number): boolean {
  return !blockAt(state, pos).leaf && /^(?:[ \t]*>)*[ \t]*$/.test(state.doc.lineAt(pos).text);
}

export function typeWithMarks(state: EditorState, pos: number, text: string): TransactionSpec | null {
  if (text.includes("\n")) return null;
  const p = pendingOf(state);
  const body = text.replace(/[\s\u00a0]+$/, "");
  const trail = text.slice(body.length);
  const held = p.held && p.held.at === pos ? p.held : null;
  // Plain text with nothing pending is the default insertion: no need to read the line's runs.
  if (body && !p.on.length && !p.off.length && !held) return null;
  if (!(inTextBlock(state, pos) || onBlankLine(state, pos))) return null;
  const lu = lineUnits(state, pos);
  const before = lu.units.filter((u) => u.to <= pos);
  const after = lu.units.filter((u) => u.from >= pos);
  const prev = before[before.length - 1];
  const atRunEnd =
    !body && !!prev && prev.to === pos && prev.marks.some((k) => k !== "code" && !after[0]?.marks.includes(k));
  if (!p.on.length && !p.off.length && !held && !atRunEnd) return null;
  if (held && !body) {
    // Whitespace alone moves the held position.
    const insert = trail;
    return {
      changes: { from: pos, insert },
      selection: EditorSelection.cursor(pos + insert.length),
      effects: setPendingMarks.of({ ...EMPTY_PENDING, held: { ...held, at: pos + insert.length } }),
      userEvent: "input.type",
    };
  }
  let marks: MarkKind[];
  if (held) {
    marks = [...held.marks, ...p.on.filter((k) => !held.marks.includes(k))];
    // The spaces typed at the held position rejoin the run.
    for (let i = before.length - 1; i >= 0 && /^[\s\u00a0]$/.test(before[i]!.text); i--)
      before[i] = { ...before[i]!, marks: [...marks] };
  } else {
    const neighbour = prev && prev.to === pos ? prev.marks : (after[0]?.marks ?? prev?.marks ?? []);
    marks = neighbour.filter((k) => !p.off.includes(k));
    for (const k of p.on) if (!marks.includes(k)) marks.push(k);
  }
  if (atRunEnd && prev) marks = prev.marks;
  const chars = (s: string, m: MarkKind[]) =>
    Array.from(s).map((ch) => ({ text: ch, from: pos, to: pos, marks: m, atom: false }));
  const typed = [...chars(body, marks), ...chars(trail, marks)];
  const units = [...before, ...typed, ...after];
  const out = serialise(units);
  const old = state.sliceDoc(lu.from, lu.to);
  const diff = minimalDiff(lu.from, old, out.text);
  const lastTyped = before.length + typed.length - 1;
  const caret = lu.from + (out.ends[lastTyped] ?? out.text.length);
  const next: PendingMarks =
    trail || atRunEnd ? { ...EMPTY_PENDING, held: { from: caret, to: caret, at: caret, marks } } : EMPTY_PENDING;
  return {
    changes: diff ?? [],
    selection: EditorSelection.cursor(caret),
    effects: setPendingMarks.of(next),
    userEvent: "input.type",
  };
}

/** Backspace that empties a formatted run removes its markers but holds its marks. */
export const deleteMarkedBackward: StateCommand = ({ state, dispatch }) => {
  const sel = state.selection.main;
  if (state.selection.ranges.length !== 1 || !sel.empty || !inTextBlock(state, sel.head)) return false;
  const lu = lineUnits(state, sel.head);
  const idx = lu.units.findIndex((u) => u.to === sel.head);
  const unit = lu.units[idx];
  if (!unit || !unit.marks.length) return false;
  const alone =
    !lu.units[idx - 1]?.marks.some((k) => unit.marks.includes(k)) &&
    !lu.units[idx + 1]?.marks.some((k) => unit.marks.includes(k));
  if (!alone) return false;
  const units = lu.units.filter((_, i) => i !== idx);
  const out = serialise(units);
  const diff = minimalDiff(lu.from, state.sliceDoc(lu.from, lu.to), out.text);
  const caret = lu.from + (idx > 0 ? (out.ends[idx - 1] ?? 0) : 0);
  dispatch(
    state.update({
      changes: diff ?? [],
      selection: EditorSelection.cursor(caret),
      effects: setPendingMarks.of({ ...EMPTY_PENDING, held: { from: caret, to: caret, at: caret, marks: unit.marks } }),
      userEvent: "delete.backward",
    }),
  );
  return true;
};

/** Right at the end of a formatted run that ends the line: further typing is plain. */
export const markExitRight: StateCommand = ({ state, dispatch }) => {
  const sel = state.selection.main;
  if (state.selection.ranges.length !== 1 || !sel.empty || !inTextBlock(state, sel.head)) return false;
  const line = state.doc.lineAt(sel.head);
  const lu = lineUnits(state, sel.head);
  const lastUnit = lu.units[lu.units.length - 1];
  if (!lastUnit || lastUnit.to > sel.head || !lastUnit.marks.length) return false;
  if (!/^[*_~`]*$/.test(state.sliceDoc(sel.head, line.to))) return false;
  const p = pendingOf(state);
  if (lastUnit.marks.every((k) => p.off.includes(k))) return false;
  dispatch(state.update({ effects: setPendingMarks.of({ ...EMPTY_PENDING, off: [...lastUnit.marks] }) }));
  return true;
};
