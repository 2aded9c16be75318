// What a press or a right click on a row does. The memoised rows get one
// object that stays the same and calls this drawing's handlers.
import { useMemo, useRef, type MouseEvent } from "react";
import type { GridRowActions } from "../GridRow";
import type { GridEditing } from "./useGridEditing";

export function useGridRowActions(g: GridEditing, openRowMenu: (e: MouseEvent, row: number) => void): GridRowActions {
  const latest: GridRowActions = {
    cellDown(e, row, col) {
      e.preventDefault();
      g.focusGrid();
      if (g.table.readOnly) g.setSelected({ row, col });
      else g.startEdit({ row, col });
    },
    rowMenu(e, row) {
      e.preventDefault();
      if (!g.table.readOnly) openRowMenu(e, row);
    },
  };
  const latestRef = useRef(latest);
  latestRef.current = latest;
  return useMemo<GridRowActions>(
    () => ({
      cellDown: (e, row, col) => latestRef.current.cellDown(e, row, col),
      rowMenu: (e, row) => latestRef.current.rowMenu(e, row),
    }),
    [],
  );
}
