import type { Node as PMNode, NodeType } from "@milkdown/kit/prose/model";
import { TextSelection, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import { TableMap, isInTable, selectedRect } from "@milkdown/kit/prose/tables";

export { isInTable };

export function tableDepth(state: EditorState): number {
  const { $from } = state.selection;
  for (let d = $from.depth; d > 0; d--) if ($from.node(d).type.name === "table") return d;
  return -1;
}

export function inHeaderRow(state: EditorState): boolean {
  const { $from } = state.selection;
  for (let d = $from.depth; d > 0; d--) if ($from.node(d).type.name === "table_header_row") return true;
  return false;
}

// The alignment of the caret's column, read from its header cell.
export function currentColumnAlignment(state: EditorState): string {
  if (!isInTable(state)) return "left";
  const rect = selectedRect(state);
  const header = rect.table.nodeAt(rect.map.map[rect.left]!);
  return (header?.attrs.alignment as string | undefined) || "left";
}

function emptyCell(type: NodeType, alignment: unknown): PMNode {
  return type.createAndFill({ alignment: alignment ?? "left" })!;
}

function bodyRowFor(state: EditorState, table: PMNode): PMNode | null {
  const { table_row: rowType, table_cell: cellType } = state.schema.nodes;
  if (!rowType || !cellType || table.childCount === 0) return null;
  const cells: PMNode[] = [];
  table.child(0).forEach((cell) => cells.push(emptyCell(cellType, cell.attrs.alignment)));
  return rowType.create(null, cells);
}

// A body row inserted at `index` (never above the header row), its cells
// taking the header's alignments.
export function addBodyRow(state: EditorState, where: "above" | "below"): Transaction | null {
  if (!isInTable(state)) return null;
  const rect = selectedRect(state);
  const index = where === "above" ? rect.top : rect.bottom;
  const row = bodyRowFor(state, rect.table);
  if (index === 0 || !row) return null;
  let pos = rect.tableStart;
  for (let i = 0; i < index; i++) pos += rect.table.child(i).nodeSize;
  const tr = state.tr.insert(pos, row);
  return tr.setSelection(TextSelection.near(tr.doc.resolve(pos + 2)));
}

export function setColumnAlignment(state: EditorState, alignment: "left" | "center" | "right"): Transaction | null {
  if (!isInTable(state)) return null;
  const rect = selectedRect(state);
  const tr = state.tr;
  for (let col = rect.left; col < rect.right; col++) {
    for (let row = 0; row < rect.map.height; row++) {
      const cellPos = rect.tableStart + rect.map.map[row * rect.map.width + col]!;
      const cell = tr.doc.nodeAt(cellPos);
      if (cell && cell.attrs.alignment !== alignment) tr.setNodeMarkup(cellPos, null, { ...cell.attrs, alignment });
    }
  }
  return tr;
}

export function createTableNode(state: EditorState, columns: number): PMNode | null {
  const { table, table_header_row, table_row, table_header, table_cell } = state.schema.nodes;
  if (!table || !table_header_row || !table_row || !table_header || !table_cell) return null;
  const head: PMNode[] = [];
  const body: PMNode[] = [];
  for (let i = 0; i < columns; i++) {
    head.push(emptyCell(table_header, "left"));
    body.push(emptyCell(table_cell, "left"));
  }
  return table.create(null, [table_header_row.create(null, head), table_row.create(null, body)]);
}

// Positions of every cell's start, in reading order.
function cellPositions(table: PMNode, tableStart: number): number[] {
  const map = TableMap.get(table);
  const seen = new Set<number>();
  const out: number[] = [];
  for (const rel of map.map) {
    if (seen.has(rel)) continue;
    seen.add(rel);
    out.push(tableStart + rel);
  }
  return out;
}

// Moves the caret to the next or previous cell; past the last cell a body
// row is added first. Returns false when nothing could be done.
export function goToCell(state: EditorState, dir: 1 | -1, dispatch?: (tr: Transaction) => void): boolean {
  const depth = tableDepth(state);
  if (depth < 0) return false;
  const $from = state.selection.$from;
  const table = $from.node(depth);
  const tableStart = $from.start(depth);
  const cells = cellPositions(table, tableStart);
  let cellDepth = -1;
  for (let d = $from.depth; d > depth; d--) {
    const role = $from.node(d).type.spec.tableRole as string | undefined;
    if (role === "cell" || role === "header_cell") {
      cellDepth = d;
      break;
    }
  }
  if (cellDepth < 0) return false;
  const here = cells.indexOf($from.before(cellDepth));
  const next = here + dir;
  if (next < 0) return true;
  if (next >= cells.length) {
    const row = bodyRowFor(state, table);
    if (!row) return false;
    if (dispatch) {
      const pos = tableStart + table.content.size;
      const tr = state.tr.insert(pos, row);
      dispatch(tr.setSelection(TextSelection.near(tr.doc.resolve(pos + 1))).scrollIntoView());
    }
    return true;
  }
  if (dispatch) {
    const tr = state.tr.setSelection(TextSelection.near(state.doc.resolve(cells[next]! + 1)));
    dispatch(tr.scrollIntoView());
  }
  return true;
}
