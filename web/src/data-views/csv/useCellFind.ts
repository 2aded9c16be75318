// Find over the grid's cells, starting at the selected cell, with the
// matches laid out by row for the drawn rows.
import { useMemo } from "react";
import { useMatchFind } from "../useMatchFind";
import { findCells, matchFrom } from "./cellFind";
import type { RowWindow } from "./useRowWindow";
import type { GridEditing, Pos } from "./useGridEditing";

export function useCellFind(g: GridEditing, virt: RowWindow) {
  const { doc, rows, first } = g.table;
  const reveal = (p: Pos) => virt.scrollToIndex(p.row, { align: "center" });
  const find = useMatchFind<Pos>({
    search: (query, caseSensitive) => (doc && rows ? findCells(doc, rows, first, query, caseSensitive) : []),
    startAt: (list) => (g.selected ? matchFrom(list, g.selected) : 0),
    reveal: (p, stepped) => {
      if (stepped) g.setSelected(p);
      reveal(p);
    },
    onClear: (refocus) => {
      if (refocus) g.focusGrid();
    },
  });
  const { matches } = find;
  const rowMatches = useMemo(() => {
    const m = new Map<number, Map<number, boolean>>();
    matches.list.forEach((p, k) => {
      let row = m.get(p.row);
      if (!row) m.set(p.row, (row = new Map()));
      row.set(p.col, k === matches.current);
    });
    return m;
  }, [matches]);
  return { controller: find.controller, rowMatches };
}
