// Marks that apply to text still to be typed at an empty caret.
import { StateEffect, StateField } from "@codemirror/state";
import type { MarkKind } from "./segments";

interface HeldRun {
  from: number;
  to: number;
  at: number;
  marks: MarkKind[];
}

export interface PendingMarks {
  on: MarkKind[];
  off: MarkKind[];
  held: HeldRun | null;
  offLink: boolean;
  composing: { from: number; to: number } | null;
}

export const EMPTY_PENDING: PendingMarks = { on: [], off: [], held: null, offLink: false, composing: null };

export const setPendingMarks = StateEffect.define<PendingMarks>();

export const pendingMarks = StateField.define<PendingMarks>({
  create: () => EMPTY_PENDING,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setPendingMarks)) return e.value;
    if (value.composing && (tr.docChanged || tr.selection)) {
      const map = (n: number, assoc: number) => tr.changes.mapPos(n, assoc);
      return {
        ...value,
        composing: { from: map(value.composing.from, -1), to: map(value.composing.to, 1) },
        held: value.held
          ? { ...value.held, from: map(value.held.from, -1), to: map(value.held.to, 1), at: map(value.held.at, 1) }
          : null,
      };
    }
    if (tr.docChanged || tr.selection) return value === EMPTY_PENDING ? value : EMPTY_PENDING;
    return value;
  },
});

export function toggleIn(list: MarkKind[], kind: MarkKind): MarkKind[] {
  return list.includes(kind) ? list.filter((k) => k !== kind) : [...list, kind];
}
