// The table model read from a pipe table's source lines, and how rows are written.
import type { EditorState } from "@codemirror/state";
import { quotePrefix } from "../lineShape";
import { blockAt } from "../syntax";

export type Align = "left" | "center" | "right" | null;

interface Cell {
  rawFrom: number;
  rawTo: number;
  from: number;
  to: number;
}

interface Row {
  from: number;
  to: number;
  /** After the quote prefix. */
  start: number;
  cells: Cell[];
}

export interface TableModel {
  from: number;
  to: number;
  /** The header row, then the body rows. */
  rows: Row[];
  delimiter: Row;
  align: Align[];
  columns: number;
  prefix: string;
}

/** Splits a row's text (without its quote prefix) into raw cell ranges, relative to the text. */
export function splitRow(text: string): Array<[number, number]> {
  const pipes: number[] = [];
  for (let i = 0; i < text.length; i++) {
    if (text[i] === "\\") {
      i++;
      continue;
    }
    if (text[i] === "|") pipes.push(i);
  }
  const cells: Array<[number, number]> = [];
  let start = 0;
  let p = 0;
  if (pipes[0] !== undefined && /^[ \t]*$/.test(text.slice(0, pipes[0]))) {
    start = pipes[0] + 1;
    p = 1;
  }
  for (; p < pipes.length; p++) {
    cells.push([start, pipes[p]!]);
    start = pipes[p]! + 1;
  }
  if (!/^[ \t]*$/.test(text.slice(start))) cells.push([start, text.length]);
  return cells;
}

function readRow(state: EditorState, lineNo: number): Row {
  const line = state.doc.line(lineNo);
  const q = quotePrefix(line.text).length;
  const body = line.text.slice(q);
  const cells = splitRow(body).map(([a, b]) => {
    const raw = body.slice(a, b);
    const lead = raw.length - raw.trimStart().length;
    const trail = raw.length - raw.trimEnd().length;
    const rawFrom = line.from + q + a;
    const rawTo = line.from + q + b;
    if (lead === raw.length) {
      const at = Math.min(rawFrom + 1, rawTo);
      return { rawFrom, rawTo, from: at, to: at };
    }
    return { rawFrom, rawTo, from: rawFrom + lead, to: rawTo - trail };
  });
  return { from: line.from, to: line.to, start: line.from + q, cells };
}

function alignOf(text: string): Align {
  const t = text.trim();
  const left = t.startsWith(":");
  const right = t.endsWith(":");
  return left && right ? "center" : left ? "left" : right ? "right" : null;
}

/** The table whose source holds `pos`, or null. */
export function tableAt(state: EditorState, pos: number): TableModel | null {
  const leaf = blockAt(state, pos).leaf;
  if (!leaf || leaf.name !== "Table") return null;
  return readTable(state, leaf.from, leaf.to);
}

export function readTable(state: EditorState, from: number, to: number): TableModel | null {
  const first = state.doc.lineAt(from);
  const last = state.doc.lineAt(to);
  if (last.number <= first.number) return null;
  const header = readRow(state, first.number);
  const delimiter = readRow(state, first.number + 1);
  const rows = [header];
  for (let n = first.number + 2; n <= last.number; n++) rows.push(readRow(state, n));
  return {
    from: first.from,
    to: last.to,
    rows,
    delimiter,
    align: delimiter.cells.map((c) => alignOf(state.sliceDoc(c.rawFrom, c.rawTo))),
    columns: header.cells.length,
    prefix: quotePrefix(first.text),
  };
}

export function writeRow(prefix: string, cells: string[]): string {
  return prefix + "| " + cells.join(" | ") + " |";
}

/** Text put into a cell: one line, pipes escaped, line ends as "<br />". */
export function escapeCellText(text: string): string {
  return text.replace(/\r\n?/g, "\n").replace(/\|/g, "\\|").replace(/\n/g, "<br />");
}

/** The (row, col) of the cell holding `pos`, clamped into the table. */
export function cellAt(model: TableModel, pos: number): { row: number; col: number } | null {
  for (let r = 0; r < model.rows.length; r++) {
    const row = model.rows[r]!;
    if (pos < row.from || pos > row.to) continue;
    let col = 0;
    for (let c = 0; c < row.cells.length; c++) if (pos >= row.cells[c]!.rawFrom) col = c;
    return { row: r, col: Math.min(col, model.columns - 1) };
  }
  return null;
}
