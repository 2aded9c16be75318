// Table commands and table insertion: each rewrites the table's source lines.
import { EditorSelection, type EditorState, type TransactionSpec } from "@codemirror/state";
import { minimalDiff } from "../inline/segments";
import { isBlank, quotePrefix } from "../lineShape";
import { readTable, writeRow, type Align, type TableModel } from "./model";

export interface CellRect {
  top: number;
  left: number;
  bottom: number;
  right: number;
}

export interface Grid {
  header: string[];
  delimiter: string[];
  body: string[][];
}

export function gridOf(state: EditorState, model: TableModel): Grid {
  const cells = (r: TableModel["rows"][number]) => {
    const out = r.cells.slice(0, model.columns).map((c) => state.sliceDoc(c.from, c.to));
    while (out.length < model.columns) out.push("");
    return out;
  };
  const delimiter = model.delimiter.cells.slice(0, model.columns).map((c) => state.sliceDoc(c.rawFrom, c.rawTo).trim());
  while (delimiter.length < model.columns) delimiter.push("---");
  return { header: cells(model.rows[0]!), delimiter, body: model.rows.slice(1).map(cells) };
}

/** The changes that turn the table into `grid`, keeping untouched lines byte for byte. */
export function writeGrid(
  state: EditorState,
  model: TableModel,
  grid: Grid,
): { from: number; to: number; insert: string } | null {
  const old = gridOf(state, model);
  const lineOf = (i: number) =>
    state.doc.lineAt(i === 0 ? model.rows[0]!.from : i === 1 ? model.delimiter.from : model.rows[i - 1]!.from).text;
  const same = (a: string[], b: string[] | undefined) => !!b && a.length === b.length && a.every((x, i) => x === b[i]);
  const lines: string[] = [];
  lines.push(same(grid.header, old.header) ? lineOf(0) : writeRow(model.prefix, grid.header));
  lines.push(same(grid.delimiter, old.delimiter) ? lineOf(1) : writeRow(model.prefix, grid.delimiter));
  const rowsUnchanged = grid.body.length === old.body.length;
  grid.body.forEach((row, i) =>
    lines.push(rowsUnchanged && same(row, old.body[i]) ? lineOf(i + 2) : writeRow(model.prefix, row)),
  );
  return minimalDiff(model.from, state.sliceDoc(model.from, model.to), lines.join("\n"));
}

/** Start of the cell (row, col) in a table text written from `grid` at `from` (rows count the header as 0). */
function cellStartIn(state: EditorState, tableFrom: number, row: number, col: number): number {
  const model = readTable(
    state,
    tableFrom,
    state.doc.lineAt(tableFrom).to + 1 > state.doc.length ? state.doc.length : findTableEnd(state, tableFrom),
  );
  const r = model?.rows[Math.min(row, (model?.rows.length ?? 1) - 1)];
  const c = r?.cells[Math.min(col, r.cells.length - 1)];
  return c ? c.from : tableFrom;
}

function findTableEnd(state: EditorState, from: number): number {
  let n = state.doc.lineAt(from).number;
  while (n < state.doc.lines && /\|/.test(state.doc.line(n + 1).text) && !isBlank(state.doc.line(n + 1).text)) n++;
  return state.doc.line(n).to;
}

export type TableCommandId =
  | "table-add-row-above"
  | "table-add-row-below"
  | "table-add-column-left"
  | "table-add-column-right"
  | "table-align-left"
  | "table-align-center"
  | "table-align-right"
  | "table-delete-row"
  | "table-delete-column"
  | "table-delete";

function alignCell(cell: string, align: Align): string {
  const dashes = /-+/.exec(cell)?.[0] ?? "---";
  return align === "left"
    ? ":" + dashes
    : align === "center"
      ? ":" + dashes + ":"
      : align === "right"
        ? dashes + ":"
        : dashes;
}

/** Runs a table command on the rectangle (a single cell when top = bottom, left = right). */
export function tableCommand(
  state: EditorState,
  model: TableModel,
  id: TableCommandId,
  rect: CellRect,
): TransactionSpec | null {
  const grid = gridOf(state, model);
  const cols = model.columns;
  const empty = () => Array.from({ length: grid.header.length }, () => "");
  let target = { row: rect.top, col: rect.left };
  const rows = [grid.header, ...grid.body];
  switch (id) {
    case "table-add-row-above":
    case "table-add-row-below": {
      const count = rect.bottom - rect.top + 1;
      let at = id === "table-add-row-above" ? rect.top : rect.bottom + 1;
      if (at === 0) at = 1;
      rows.splice(at, 0, ...Array.from({ length: count }, empty));
      target = { row: at, col: rect.left };
      break;
    }
    case "table-add-column-left":
    case "table-add-column-right": {
      const count = rect.right - rect.left + 1;
      const at = id === "table-add-column-left" ? rect.left : rect.right + 1;
      for (const r of rows) r.splice(at, 0, ...Array.from({ length: count }, () => ""));
      grid.delimiter.splice(at, 0, ...Array.from({ length: count }, () => "---"));
      target = { row: rect.top, col: at };
      break;
    }
    case "table-align-left":
    case "table-align-center":
    case "table-align-right": {
      const align = id.slice("table-align-".length) as Align;
      for (let c = rect.left; c <= rect.right; c++) grid.delimiter[c] = alignCell(grid.delimiter[c] ?? "---", align);
      break;
    }
    case "table-delete-row": {
      const top = Math.max(1, rect.top);
      if (rect.bottom < 1) return null;
      const bodyCount = rows.length - 1;
      const n = rect.bottom - top + 1;
      if (n >= bodyCount) {
        // Never all body rows: they are emptied to one.
        rows.splice(1, bodyCount, empty());
        target = { row: 1, col: rect.left };
      } else {
        rows.splice(top, n);
        target = { row: Math.min(top, rows.length - 1), col: rect.left };
      }
      break;
    }
    case "table-delete-column": {
      const n = rect.right - rect.left + 1;
      if (n >= cols) return null;
      for (const r of rows) r.splice(rect.left, n);
      grid.delimiter.splice(rect.left, n);
      target = { row: rect.top, col: Math.min(rect.left, cols - n - 1) };
      break;
    }
    case "table-delete":
      return deleteTable(state, model);
  }
  const next: Grid = { header: rows[0]!, delimiter: grid.delimiter, body: rows.slice(1) };
  const change = writeGrid(state, model, next);
  const after = state.update({ changes: change ?? [] }).state;
  const pos = cellStartIn(after, model.from, target.row, target.col);
  return {
    changes: change ?? [],
    selection: EditorSelection.cursor(pos),
    userEvent: "input.table",
    scrollIntoView: true,
  };
}

function deleteTable(state: EditorState, model: TableModel): TransactionSpec {
  const doc = state.doc;
  const first = doc.lineAt(model.from);
  const last = doc.lineAt(model.to);
  let from = first.from;
  let to = last.to;
  // Take the blank lines after it when blank lines are also before it, so they do not double up.
  const aboveBlank =
    first.number === 1 ||
    isBlank(doc.line(first.number - 1).text.slice(quotePrefix(doc.line(first.number - 1).text).length));
  if (aboveBlank) {
    let n = last.number;
    while (n < doc.lines && isBlank(doc.line(n + 1).text)) n++;
    to = n < doc.lines ? doc.line(n + 1).from : doc.line(n).to;
    if (n === doc.lines && first.number > 1) from = doc.line(first.number - 1).to;
  }
  return {
    changes: { from, to },
    selection: EditorSelection.cursor(from),
    userEvent: "input.table",
    scrollIntoView: true,
  };
}

/** Inserts an empty table (three columns, header, delimiter row, two body rows); the caret goes to its first header cell. */
export function insertTable(state: EditorState): TransactionSpec {
  const line = state.doc.lineAt(state.selection.main.head);
  const q = quotePrefix(line.text);
  const empty = ["", "", ""];
  const table = [writeRow(q, empty), writeRow(q, ["---", "---", "---"]), writeRow(q, empty), writeRow(q, empty)].join(
    "\n",
  );
  const blank = isBlank(line.text.slice(q.length));
  const nextNo = line.number + 1;
  const nextBlank =
    nextNo > state.doc.lines ||
    isBlank(state.doc.line(nextNo).text.slice(quotePrefix(state.doc.line(nextNo).text).length));
  const tail = nextBlank ? "" : "\n" + q.trimEnd();
  const insert = blank ? table + tail : "\n" + q.trimEnd() + "\n" + table + tail;
  const from = blank ? line.from : line.to;
  const to = blank ? line.to : line.to;
  const tableStart = blank ? from : from + 1 + q.trimEnd().length + 1;
  return {
    changes: { from, to, insert },
    selection: EditorSelection.cursor(tableStart + q.length + 2),
    userEvent: "input.table",
    scrollIntoView: true,
  };
}
