// The grid's selection and its edits: the cell being edited, and every change
// of cells, rows and columns written through the table's text.
import { useCallback, useState, type RefObject } from "react";
import { quotedLineBreak } from "./dialect";
import { deleteColumn, deleteRow, insertColumn, insertRow, renameColumn, setCell, type CsvDoc } from "./edits";
import { editedValue, fieldLineBreak, shownValue } from "./fieldBreaks";
import type { CsvTable } from "./useCsvTable";

export interface Pos {
  row: number;
  col: number;
}

export interface Editing extends Pos {
  // What the editor shows, and the field's value when the edit began.
  text: string;
  raw: string;
  header?: boolean;
}

export interface GridEditing {
  table: CsvTable;
  selected: Pos | null;
  setSelected(p: Pos | null): void;
  editing: Editing | null;
  setEditing(e: Editing | null): void;
  clamp(p: Pos): Pos;
  valueAt(p: Pos): string;
  // Selects and scrolls the row into view.
  select(p: Pos | null): void;
  focusGrid(): void;
  apply(make: (d: CsvDoc) => string): void;
  commitEdit(e: Editing, move?: Pos): void;
  startEdit(p: Pos, initial?: string): void;
  renameAt(col: number): void;
  insertRowAt(dataRow: number): void;
  insertColumnAt(col: number): void;
  deleteRowAt(dataRow: number): void;
  deleteColumnAt(col: number): void;
  // A new last row, its first cell in edit.
  appendRow(): void;
}

export function useGridEditing(
  table: CsvTable,
  commit: (next: string) => void,
  grid: RefObject<HTMLDivElement | null>,
  scrollToIndex: (row: number) => void,
): GridEditing {
  const { doc, rows, first, dataRows, columns, labels, readOnly, dialect } = table;
  const [selected, setSelected] = useState<Pos | null>(null);
  const [editing, setEditing] = useState<Editing | null>(null);

  const clamp = useCallback(
    (p: Pos): Pos => ({
      row: Math.max(0, Math.min(dataRows - 1, p.row)),
      col: Math.max(0, Math.min(columns - 1, p.col)),
    }),
    [dataRows, columns],
  );
  const valueAt = (p: Pos) => rows?.row(p.row + first)[p.col]?.value ?? "";
  const select = (p: Pos | null) => {
    setSelected(p);
    if (p) scrollToIndex(p.row);
  };
  const focusGrid = () => grid.current?.focus({ preventScroll: true });
  const apply = (make: (d: CsvDoc) => string) => {
    if (!doc || readOnly) return;
    commit(make(doc));
  };
  const commitEdit = (e: Editing, move?: Pos) => {
    setEditing(null);
    const value = editedValue(
      e.raw,
      e.text,
      fieldLineBreak(e.raw, quotedLineBreak(table.doc?.text ?? ""), dialect.newline),
    );
    if (value !== e.raw) {
      if (e.header) apply((d) => renameColumn(d, e.col, value));
      else apply((d) => setCell(d, e.row + first, e.col, value));
    }
    if (move) select(clamp(move));
    focusGrid();
  };
  const startEdit = (p: Pos, initial?: string) => {
    if (readOnly) return;
    setSelected(p);
    const raw = valueAt(p);
    setEditing({ ...p, raw, text: initial ?? shownValue(raw) });
  };
  const renameAt = (col: number) => {
    const raw = labels[col] ?? "";
    setEditing({ row: -1, col, raw, text: shownValue(raw), header: true });
  };
  const insertRowAt = (dataRow: number) => {
    apply((d) => insertRow(d, dataRow + first));
    select({ row: dataRow, col: selected?.col ?? 0 });
  };
  const appendRow = () => {
    apply((d) => insertRow(d, d.index.rowCount));
    setEditing({ row: dataRows, col: 0, text: "", raw: "" });
    setSelected({ row: dataRows, col: 0 });
    scrollToIndex(dataRows);
  };

  return {
    table,
    selected,
    setSelected,
    editing,
    setEditing,
    clamp,
    valueAt,
    select,
    focusGrid,
    apply,
    commitEdit,
    startEdit,
    renameAt,
    insertRowAt,
    insertColumnAt: (col) => apply((d) => insertColumn(d, col)),
    deleteRowAt: (dataRow) => apply((d) => deleteRow(d, dataRow + first)),
    deleteColumnAt: (col) => apply((d) => deleteColumn(d, col)),
    appendRow,
  };
}
