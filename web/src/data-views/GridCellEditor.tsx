// The editor of the grid cell or column name being edited: Enter, Tab and
// the arrows commit and move on; Escape leaves the value as it was.
import { CellEditor } from "./CellEditor";
import type { Editing, GridEditing } from "./csv/useGridEditing";

interface Props {
  editing: Editing;
  grid: GridEditing;
  onFileUndo(redo: boolean): void;
}

export function GridCellEditor({ editing: e, grid: g, onFileUndo }: Props) {
  return (
    <CellEditor
      value={e.text}
      label={e.header ? "Column name" : "Cell value"}
      onValue={(text) => g.setEditing({ ...e, text })}
      onFileUndo={onFileUndo}
      onCancel={() => {
        g.setEditing(null);
        g.focusGrid();
      }}
      onCommit={(move) => {
        if (!move || e.header) return g.commitEdit(e);
        const to =
          move === "down" ? { row: e.row + 1, col: e.col } : { row: e.row, col: e.col + (move === "left" ? -1 : 1) };
        g.commitEdit(e, to);
      }}
    />
  );
}
