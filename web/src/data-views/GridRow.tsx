// One drawn row of the CSV grid. Rows are memoised: scrolling draws the rows
// that come into view and leaves the others alone; column widths come from
// the grid's template, set once on the rows element.
import { memo, type MouseEvent, type ReactNode } from "react";
import type { CsvCell } from "./csv/rowIndex";

export interface GridRowActions {
  cellDown(e: MouseEvent, row: number, col: number): void;
  rowMenu(e: MouseEvent, row: number): void;
}

interface Props {
  row: number;
  top: number;
  height: number;
  cells: CsvCell[];
  columns: number;
  numeric: boolean[];
  readOnly: boolean;
  // The selected column of this row, else -1.
  selectedCol: number;
  // This row's find matches: column to whether it is the current one.
  matches: Map<number, boolean> | undefined;
  // The cell being edited in this row, with its editor.
  editingCol: number;
  editor: ReactNode;
  actions: GridRowActions;
}

const rowNumber = new Intl.NumberFormat();

export const GridRow = memo(function GridRow({
  row,
  top,
  height,
  cells,
  columns,
  numeric,
  readOnly,
  selectedCol,
  matches,
  editingCol,
  editor,
  actions,
}: Props) {
  const out: ReactNode[] = [];
  for (let c = 0; c < columns; c++) {
    const value = cells[c]?.value ?? "";
    const m = matches?.get(c);
    const isEditing = editingCol === c;
    out.push(
      <div
        key={c}
        role="gridcell"
        className="data-grid__cell"
        aria-selected={selectedCol === c || undefined}
        data-numeric={numeric[c] || undefined}
        data-match={m !== undefined || undefined}
        data-match-current={m === true || undefined}
        data-editing={isEditing || undefined}
        title={value.length > 24 ? value : undefined}
        onMouseDown={isEditing ? undefined : (e) => actions.cellDown(e, row, c)}
      >
        {isEditing ? editor : value}
      </div>,
    );
  }
  return (
    <div
      role="row"
      className="data-grid__row"
      aria-rowindex={row + 2}
      data-editing={editingCol >= 0 || undefined}
      style={{ height, transform: `translateY(${top}px)` }}
    >
      <div className="data-grid__gutter" onContextMenu={(e) => actions.rowMenu(e, row)}>
        <span>{rowNumber.format(row + 1)}</span>
        {!readOnly ? (
          <button
            type="button"
            className="data-grid__row-menu"
            aria-label={`Row ${row + 1} options`}
            onClick={(e) => actions.rowMenu(e, row)}
          >
            ⋯
          </button>
        ) : null}
      </div>
      {out}
    </div>
  );
});
