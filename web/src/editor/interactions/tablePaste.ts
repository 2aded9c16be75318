import DOMPurify from "dompurify";
import type { Node as PMNode } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import { CellSelection, TableMap, isInTable, selectedRect } from "@milkdown/kit/prose/tables";
import type { EditorView } from "@milkdown/kit/prose/view";

export type Grid = string[][];

const NOISE = "style, script, meta, title";
const squash = (s: string) => s.replace(/\s+/g, " ").trim();

// Clipboard HTML is read only in a document of its own that never runs
// scripts or loads anything.
function inertHtml(html: string): Document {
  return new DOMParser().parseFromString(html, "text/html");
}

function cellText(cell: Element): string {
  const parts: string[] = [];
  const walk = (n: Node) => {
    if (n.nodeType === 3) parts.push(n.nodeValue ?? "");
    else if (n.nodeName === "BR") parts.push("\n");
    else n.childNodes.forEach(walk);
    if (n.nodeType === 1 && /^(P|DIV)$/.test(n.nodeName) && n.nextSibling) parts.push("\n");
  };
  cell.childNodes.forEach(walk);
  return parts
    .join("")
    .split("\n")
    .map((l) => l.replace(/\s+/g, " ").trim())
    .filter((l, i, all) => l !== "" || (i > 0 && i < all.length - 1))
    .join("\n");
}

// The cells of a pasted HTML table, when the paste is exactly one table.
export function gridFromHtml(html: string): Grid | null {
  const doc = inertHtml(html);
  doc.querySelectorAll(NOISE).forEach((el) => el.remove());
  const tables = [...doc.body.querySelectorAll("table")].filter((t) => !t.parentElement?.closest("table"));
  if (tables.length !== 1) return null;
  const table = tables[0]!;
  if (squash(table.textContent ?? "") !== squash(doc.body.textContent ?? "")) return null;
  const rows = [...table.querySelectorAll("tr")].filter((tr) => tr.closest("table") === table);
  const grid = rows.map((tr) => [...tr.children].filter((c) => c.tagName === "TD" || c.tagName === "TH").map(cellText));
  const width = Math.max(0, ...grid.map((r) => r.length));
  if (width === 0) return null;
  return grid.map((r) => [...r, ...Array<string>(width - r.length).fill("")]);
}

// Tab-separated text, as spreadsheets put on the clipboard; null when the
// text is not cells.
export function gridFromText(text: string): Grid | null {
  const lines = text.replace(/\r\n?/g, "\n").replace(/\n$/, "").split("\n");
  if (lines.length < 2 && !lines[0]!.includes("\t")) return null;
  const grid = lines.map((l) => l.split("\t"));
  const width = Math.max(...grid.map((r) => r.length));
  return grid.map((r) => [...r, ...Array<string>(width - r.length).fill("")]);
}

function cellContent(state: EditorState, text: string): PMNode[] {
  const { paragraph, cellBreak } = state.schema.nodes;
  const inline: PMNode[] = [];
  text.split("\n").forEach((line, i) => {
    if (i > 0 && cellBreak) inline.push(cellBreak.create());
    else if (i > 0) inline.push(state.schema.text(" "));
    if (line) inline.push(state.schema.text(line));
  });
  return paragraph ? [paragraph.create(null, inline)] : [];
}

interface Target {
  top: number;
  left: number;
  height: number;
  width: number;
  repeat: boolean;
}

// Writes the grid into the table: clipped or repeated over a cell
// selection, else from the caret's cell, growing the table as needed.
function pasteGrid(state: EditorState, grid: Grid, single = false): Transaction | null {
  if (!isInTable(state) || grid.length === 0) return null;
  const { table_row, table_header_row, table_cell, table_header } = state.schema.nodes;
  if (!table_row || !table_header_row || !table_cell || !table_header) return null;
  const rect = selectedRect(state);
  const map = TableMap.get(rect.table);
  const cellSel = state.selection instanceof CellSelection;
  const target: Target = cellSel
    ? { top: rect.top, left: rect.left, height: rect.bottom - rect.top, width: rect.right - rect.left, repeat: !single }
    : { top: rect.top, left: rect.left, height: grid.length, width: grid[0]!.length, repeat: false };
  if (single && cellSel) {
    target.height = 1;
    target.width = 1;
  }
  const rows: PMNode[][] = [];
  rect.table.forEach((row) => {
    const cells: PMNode[] = [];
    row.forEach((c) => cells.push(c));
    rows.push(cells);
  });
  const width = Math.max(map.width, target.left + target.width);
  const height = Math.max(map.height, target.top + target.height);
  const headerAlign = (c: number) => (rows[0]?.[c]?.attrs.alignment as string | undefined) ?? "left";
  for (let r = 0; r < height; r++) {
    rows[r] ??= [];
    for (let c = 0; c < width; c++) {
      if (rows[r]![c]) continue;
      const type = r === 0 ? table_header : table_cell;
      rows[r]![c] = type.createAndFill({ alignment: headerAlign(c) })!;
    }
  }
  for (let r = 0; r < target.height; r++) {
    const src = grid[target.repeat ? r % grid.length : r];
    if (!src) continue;
    for (let c = 0; c < target.width; c++) {
      const text = src[target.repeat ? c % src.length : c];
      if (text === undefined) continue;
      const row = target.top + r;
      const col = target.left + c;
      const type = row === 0 ? table_header : table_cell;
      rows[row]![col] = type.create(
        { ...rows[row]![col]!.attrs, alignment: headerAlign(col) },
        cellContent(state, text),
      );
    }
  }
  const table = rect.table.type.create(
    rect.table.attrs,
    rows.map((cells, r) => (r === 0 ? table_header_row : table_row).create(null, cells)),
  );
  const tablePos = rect.tableStart - 1;
  const tr = state.tr.replaceWith(tablePos, tablePos + rect.table.nodeSize, table);
  // Caret at the end of the last pasted cell.
  const newMap = TableMap.get(table);
  const lastRow = target.top + target.height - 1;
  const lastCol = target.left + target.width - 1;
  const cellPos = tablePos + 1 + newMap.map[lastRow * newMap.width + lastCol]!;
  const cell = tr.doc.nodeAt(cellPos);
  if (cell) tr.setSelection(TextSelection.near(tr.doc.resolve(cellPos + cell.nodeSize - 1), -1));
  return tr;
}

export function handleTablePaste(view: EditorView, event: ClipboardEvent): boolean {
  const state = view.state;
  if (!isInTable(state) || !event.clipboardData) return false;
  const html = event.clipboardData.getData("text/html");
  const text = event.clipboardData.getData("text/plain");
  try {
    let grid = html ? gridFromHtml(html) : null;
    let single = false;
    if (!grid) grid = gridFromText(text);
    if (!grid && state.selection instanceof CellSelection) {
      const fragment = text || squash(html ? (DOMPurify.sanitize(html, { RETURN_DOM: true }).textContent ?? "") : "");
      if (!fragment) return false;
      grid = [[fragment]];
      single = true;
    }
    if (!grid) return false;
    const tr = pasteGrid(state, grid, single);
    if (!tr) return false;
    view.dispatch(tr.scrollIntoView().setMeta("uiEvent", "paste"));
    event.preventDefault();
    return true;
  } catch {
    return false;
  }
}

const GOOGLE_DOCS_WRAPPER =
  /^\s*<meta[^>]*>\s*<b[^>]*id="docs-internal-guid-[^"]*"[^>]*>([\s\S]*)<\/b>\s*(<br[^>]*>)?\s*$/i;

// Google Docs wraps its whole clipboard HTML in one <b>.
function unwrapGoogleDocs(html: string): string {
  const m = GOOGLE_DOCS_WRAPPER.exec(html);
  return m ? m[1]! : html;
}

export function tablePastePlugin(): Plugin {
  return new Plugin({
    key: new PluginKey("lirn-table-paste"),
    props: {
      handlePaste: (view, event) => handleTablePaste(view, event),
      transformPastedHTML: (html) => DOMPurify.sanitize(unwrapGoogleDocs(html), { WHOLE_DOCUMENT: true }),
    },
  });
}
