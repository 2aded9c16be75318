// Copying and pasting rectangles of table cells.
import { EditorSelection, type EditorState, type TransactionSpec } from "@codemirror/state";
import { cellHtml, cellPlainText } from "./cellRender";
import { gridOf, writeGrid, type CellRect } from "./commands";
import { escapeCellText, readTable, splitRow, type TableModel } from "./model";

export const CELLS_MIME = "application/x-lirn-cells";

const DELIMITER_ROW = /^[ \t]*\|?[ \t]*:?-+:?[ \t]*(?:\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$/;

export interface CopiedCells {
  text: string;
  html: string;
  cells: string[][];
}

export function copyCells(state: EditorState, model: TableModel, rect: CellRect): CopiedCells {
  const grid = gridOf(state, model);
  const rows = [grid.header, ...grid.body];
  const cells: string[][] = [];
  for (let r = rect.top; r <= rect.bottom; r++) cells.push((rows[r] ?? []).slice(rect.left, rect.right + 1));
  const text = cells.flat().map(cellPlainText).join("\n");
  const trs = cells
    .map((row, i) => {
      const tag = rect.top + i === 0 ? "th" : "td";
      const tds = row.map((c, j) => {
        const align = model.align[rect.left + j] ?? "left";
        return `<${tag} style="text-align: ${align}"><p>${cellHtml(c)}</p></${tag}>`;
      });
      return `<tr>${tds.join("")}</tr>`;
    })
    .join("");
  return { text, html: `<table data-pm-slice="1 1 -2 []"><tbody>${trs}</tbody></table>`, cells };
}

export interface ClipboardData {
  cells?: string | null;
  html?: string | null;
  text?: string | null;
}

function htmlTables(html: string): { rows: string[][]; alone: boolean } | null {
  if (typeof DOMParser === "undefined") return null;
  const doc = new DOMParser().parseFromString(html, "text/html");
  const tables = doc.querySelectorAll("table");
  if (!tables.length) return null;
  const table = tables[0]!;
  const rows = Array.from(table.querySelectorAll("tr")).map((tr) =>
    Array.from(tr.querySelectorAll("th, td")).map((td) => escapeCellText((td.textContent ?? "").trim())),
  );
  const outside = (doc.body.textContent ?? "").replace(table.textContent ?? "", "").trim();
  return { rows, alone: tables.length === 1 && outside === "" };
}

function markdownTable(text: string): string[][] | null {
  const lines = text.replace(/\r\n?/g, "\n").split("\n");
  if (lines.length < 2 || !lines[0]!.includes("|") || !DELIMITER_ROW.test(lines[1]!)) return null;
  const rows = [lines[0]!, ...lines.slice(2)].filter((l) => l.trim() !== "");
  return rows.map((l) => splitRow(l).map(([a, b]) => l.slice(a, b).trim()));
}

/** The block of cells a paste carries; `tableOnly` refuses plain text that is not a table. */
export function pastedBlock(data: ClipboardData, tableOnly = false): string[][] | null {
  if (data.cells) {
    try {
      const parsed: unknown = JSON.parse(data.cells);
      if (
        Array.isArray(parsed) &&
        parsed.length &&
        parsed.every((r) => Array.isArray(r) && r.every((c) => typeof c === "string"))
      )
        return parsed as string[][];
    } catch {
      // Unreadable cell data pastes nothing.
    }
    return null;
  }
  if (data.html) {
    const t = htmlTables(data.html);
    if (t && t.rows.length && (!tableOnly || t.alone)) return t.rows;
  }
  if (data.text) {
    const md = markdownTable(data.text);
    if (md && md.length) return md;
    if (!tableOnly) return [[escapeCellText(data.text)]];
  }
  return null;
}

/** Fills the rectangle with the block, repeated modulo its size. */
export function pasteIntoRect(
  state: EditorState,
  model: TableModel,
  rect: CellRect,
  block: string[][],
): TransactionSpec | null {
  if (!block.length) return null;
  const grid = gridOf(state, model);
  const rows = [grid.header, ...grid.body];
  for (let r = rect.top; r <= rect.bottom; r++) {
    const src = block[(r - rect.top) % block.length]!;
    if (!src.length) continue;
    for (let c = rect.left; c <= rect.right; c++) rows[r]![c] = src[(c - rect.left) % src.length]!;
  }
  const change = writeGrid(state, model, { header: rows[0]!, delimiter: grid.delimiter, body: rows.slice(1) });
  return { changes: change ?? [], userEvent: "input.paste" };
}

/** Writes the block from (row, col) on, growing the table with empty cells where it reaches past the edges. */
export function pasteAtCell(
  state: EditorState,
  model: TableModel,
  row: number,
  col: number,
  block: string[][],
): { spec: TransactionSpec; rect: CellRect } | null {
  if (!block.length) return null;
  const width = Math.max(...block.map((r) => r.length));
  const grid = gridOf(state, model);
  const rows = [grid.header, ...grid.body];
  const columns = Math.max(model.columns, col + width);
  for (const r of rows) while (r.length < columns) r.push("");
  while (grid.delimiter.length < columns) grid.delimiter.push("---");
  while (rows.length < row + block.length) rows.push(Array.from({ length: columns }, () => ""));
  block.forEach((src, i) => src.forEach((cell, j) => (rows[row + i]![col + j] = cell)));
  const change = writeGrid(state, model, { header: rows[0]!, delimiter: grid.delimiter, body: rows.slice(1) });
  const after = state.update({ changes: change ?? [] }).state;
  const grown = readTable(
    after,
    model.from,
    after.doc.lineAt(model.from).number + rows.length <= after.doc.lines
      ? after.doc.line(after.doc.lineAt(model.from).number + rows.length).to
      : after.doc.length,
  );
  const head = grown?.rows[row]?.cells[col];
  return {
    spec: {
      changes: change ?? [],
      selection: EditorSelection.cursor(head ? head.from : model.from),
      userEvent: "input.paste",
    },
    rect: { top: row, left: col, bottom: row + block.length - 1, right: col + width - 1 },
  };
}
