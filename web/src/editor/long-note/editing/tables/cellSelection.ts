// A rectangle of selected table cells in the note (outside the cell editor).
import { StateEffect, StateField } from "@codemirror/state";
import type { CellRect } from "./commands";

interface CellPos {
  row: number;
  col: number;
}

export interface CellSelection {
  tableFrom: number;
  anchor: CellPos;
  head: CellPos;
}

export const setCellSelection = StateEffect.define<CellSelection | null>();

export const cellSelection = StateField.define<CellSelection | null>({
  create: () => null,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setCellSelection)) return e.value;
    if (!value) return value;
    const tableFrom = tr.changes.mapPos(value.tableFrom, 1);
    // The caret rests at the table start while cells are selected; anywhere else clears them.
    if (
      tr.selection &&
      (tr.selection.ranges.length > 1 || tr.selection.main.head !== tableFrom || !tr.selection.main.empty)
    )
      return null;
    return tableFrom === value.tableFrom ? value : { ...value, tableFrom };
  },
});

export function rectOf(sel: CellSelection, rows: number, columns: number): CellRect {
  const clampR = (n: number) => Math.max(0, Math.min(rows - 1, n));
  const clampC = (n: number) => Math.max(0, Math.min(columns - 1, n));
  return {
    top: clampR(Math.min(sel.anchor.row, sel.head.row)),
    bottom: clampR(Math.max(sel.anchor.row, sel.head.row)),
    left: clampC(Math.min(sel.anchor.col, sel.head.col)),
    right: clampC(Math.max(sel.anchor.col, sel.head.col)),
  };
}
