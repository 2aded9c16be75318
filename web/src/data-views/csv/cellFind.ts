// Find in the grid: cell values that hold the query, in row and column order.
import type { CsvDoc } from "./edits";
import type { RowCache } from "./rowIndex";
import type { Pos } from "./useGridEditing";

// Data rows and columns of the cells holding `query`; `first` is the first data row.
export function findCells(doc: CsvDoc, rows: RowCache, first: number, query: string, caseSensitive: boolean): Pos[] {
  const list: Pos[] = [];
  const q = caseSensitive ? query : query.toLowerCase();
  const holds = (v: string) => (caseSensitive ? v : v.toLowerCase()).includes(q);
  for (const r of candidateRows(doc, query, caseSensitive)) {
    if (r < first) continue;
    rows.row(r).forEach((cell, c) => {
      if (holds(cell.value)) list.push({ row: r - first, col: c });
    });
  }
  return list;
}

// The first match at or after the selected cell, else -1.
export const matchFrom = (list: Pos[], at: Pos) =>
  list.findIndex((m) => m.row > at.row || (m.row === at.row && m.col >= at.col));

// Rows that may hold a hit: found on a lower-cased copy of the text, or every
// row when the query holds a quote (quoting changes what the text shows).
function candidateRows(doc: CsvDoc, query: string, caseSensitive: boolean): number[] {
  const { index, text } = doc;
  const all = () => Array.from({ length: index.rowCount }, (_, i) => i);
  if (query.includes('"')) return all();
  let hay = text;
  let needle = query;
  if (!caseSensitive) {
    hay = text.toLowerCase();
    needle = query.toLowerCase();
    if (hay.length !== text.length) return all();
  }
  const out: number[] = [];
  let row = 0;
  for (let i = hay.indexOf(needle); i >= 0; i = hay.indexOf(needle, i + 1)) {
    while (row < index.rowCount && index.nexts[row]! <= i) row++;
    if (row >= index.rowCount) break;
    if (out[out.length - 1] !== row) out.push(row);
    i = Math.max(i, index.nexts[row]! - 1);
  }
  return out;
}
