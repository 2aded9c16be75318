// Edits of a delimited text. Each returns the new text and touches only the
// characters of what it changes: quoting, spacing and line breaks elsewhere
// stay as they were.
import type { CsvDialect } from "./dialect";
import { readRow, type CsvCell, type CsvRowIndex } from "./rowIndex";

export interface CsvDoc {
  text: string;
  index: CsvRowIndex;
  dialect: CsvDialect;
}

const DEFAULT_COLUMN_NAME = "new column";

function encodeCsvValue(value: string, delimiter: string, wasQuoted: boolean): string {
  const needs = wasQuoted || value.includes(delimiter) || /["\r\n]/.test(value) || /^\s|\s$/.test(value);
  return needs ? `"${value.replace(/"/g, '""')}"` : value;
}

interface Splice {
  at: number;
  end: number;
  text: string;
}

// Applies non-overlapping splices given in text order.
function applySplices(text: string, splices: Splice[]): string {
  if (splices.length === 0) return text;
  const parts: string[] = [];
  let pos = 0;
  for (const s of splices) {
    parts.push(text.slice(pos, s.at), s.text);
    pos = s.end;
  }
  parts.push(text.slice(pos));
  return parts.join("");
}

const cellsOf = (doc: CsvDoc, row: number): CsvCell[] => readRow(doc.text, doc.index, row, doc.dialect.delimiter);
const emptyRow = (doc: CsvDoc, cells = Math.max(1, doc.index.columnCount)) =>
  new Array<string>(cells).fill("").join(doc.dialect.delimiter);
const endsWithBreak = (text: string) => /[\r\n]$/.test(text);

// Splices that write `values` into row `row` from column `col`.
function rowWrites(doc: CsvDoc, row: number, col: number, values: string[]): Splice[] {
  const cells = cellsOf(doc, row);
  const d = doc.dialect.delimiter;
  const out: Splice[] = [];
  let appended = "";
  values.forEach((value, k) => {
    const c = col + k;
    const cell = cells[c];
    if (cell && cell.value !== value)
      out.push({ at: cell.start, end: cell.end, text: encodeCsvValue(value, d, cell.quoted) });
  });
  // Cells past the row's end: the missing delimiters, then the values.
  const beyond = values.map((v, k) => ({ c: col + k, v })).filter(({ c }) => c >= cells.length);
  if (beyond.length > 0) {
    let have = cells.length;
    for (const { c, v } of beyond) {
      appended += d.repeat(c - have + 1) + encodeCsvValue(v, d, false);
      have = c + 1;
    }
    const end = doc.index.ends[row]!;
    out.push({ at: end, end, text: appended });
  }
  return out;
}

export function setCell(doc: CsvDoc, row: number, col: number, value: string): string {
  if (row < 0 || row >= doc.index.rowCount) return doc.text;
  return applySplices(doc.text, rowWrites(doc, row, col, [value]));
}

// Text of new rows appended at the end of the file.
function appendRows(doc: CsvDoc, text: string, rows: string[]): string {
  const nl = doc.dialect.newline;
  if (doc.index.rowCount === 0) {
    const bom = doc.dialect.bom ? "\uFEFF" : "";
    return bom + rows.join(nl) + (doc.dialect.trailingNewline ? nl : "");
  }
  if (endsWithBreak(text)) return text + rows.map((r) => r + nl).join("");
  return text + rows.map((r) => nl + r).join("");
}

export function insertRow(doc: CsvDoc, before: number): string {
  const row = emptyRow(doc);
  if (before < doc.index.rowCount) {
    const at = doc.index.starts[Math.max(0, before)]!;
    return doc.text.slice(0, at) + row + doc.dialect.newline + doc.text.slice(at);
  }
  return appendRows(doc, doc.text, [row]);
}

export function deleteRow(doc: CsvDoc, row: number): string {
  const { starts, ends, nexts, rowCount } = doc.index;
  if (row < 0 || row >= rowCount) return doc.text;
  const start = starts[row]!;
  const end = ends[row]!;
  const next = nexts[row]!;
  if (next > end) return doc.text.slice(0, start) + doc.text.slice(next);
  // The last row without a line break takes the previous row's break along.
  if (row > 0) return doc.text.slice(0, ends[row - 1]!) + doc.text.slice(end);
  return doc.text.slice(0, start) + doc.text.slice(end);
}

export function insertColumn(doc: CsvDoc, at: number, name = DEFAULT_COLUMN_NAME): string {
  const d = doc.dialect.delimiter;
  const splices: Splice[] = [];
  for (let r = 0; r < doc.index.rowCount; r++) {
    const cells = cellsOf(doc, r);
    const field = r === 0 ? encodeCsvValue(name, d, false) : "";
    if (at < cells.length) splices.push({ at: cells[at]!.start, end: cells[at]!.start, text: field + d });
    else {
      const end = doc.index.ends[r]!;
      splices.push({ at: end, end, text: d.repeat(at - cells.length) + d + field });
    }
  }
  if (doc.index.rowCount === 0) return appendRows(doc, doc.text, [encodeCsvValue(name, d, false)]);
  return applySplices(doc.text, splices);
}

export function deleteColumn(doc: CsvDoc, col: number): string {
  const splices: Splice[] = [];
  for (let r = 0; r < doc.index.rowCount; r++) {
    const cells = cellsOf(doc, r);
    if (col >= cells.length) continue;
    if (col < cells.length - 1) splices.push({ at: cells[col]!.start, end: cells[col + 1]!.start, text: "" });
    else if (col > 0) splices.push({ at: cells[col - 1]!.end, end: cells[col]!.end, text: "" });
    else splices.push({ at: cells[col]!.start, end: cells[col]!.end, text: "" });
  }
  return applySplices(doc.text, splices);
}

export function renameColumn(doc: CsvDoc, col: number, name: string): string {
  return setCell(doc, 0, col, name);
}

// Writes a block of values with its top-left corner at (row, col).
export function pasteBlock(doc: CsvDoc, row: number, col: number, block: string[][]): string {
  const d = doc.dialect.delimiter;
  const splices: Splice[] = [];
  const added: string[] = [];
  const lead = (values: string[]) =>
    [...new Array<string>(col).fill(""), ...values].map((v) => encodeCsvValue(v, d, false)).join(d);
  for (let r = doc.index.rowCount; r < row; r++) added.push(emptyRow(doc));
  block.forEach((values, k) => {
    const r = row + k;
    if (r < doc.index.rowCount) splices.push(...rowWrites(doc, r, col, values));
    else added.push(lead(values));
  });
  const text = applySplices(doc.text, splices);
  return added.length > 0 ? appendRows(doc, text, added) : text;
}

// A paste into the grid: a block of cells, or null when it is one value.
export function pastedBlock(text: string, delimiter: string): string[][] | null {
  const t = text.replace(/\r?\n$|\r$/, "");
  if (t.includes("\t")) return t.split(/\r\n|\r|\n/).map((line) => line.split("\t"));
  if (!/[\r\n]/.test(t) && !t.includes(delimiter)) return null;
  const rows: string[][] = [];
  let i = 0;
  const d = delimiter.charCodeAt(0);
  // Parse as CSV: rows end at line breaks outside quotes.
  while (i <= t.length) {
    let j = i;
    let inQuotes = false;
    while (j < t.length) {
      const c = t[j]!;
      if (c === '"') inQuotes = !inQuotes;
      else if (!inQuotes && (c === "\n" || c === "\r")) break;
      j++;
    }
    rows.push(parseLine(t, i, j, d));
    if (j >= t.length) break;
    i = t[j] === "\r" && t[j + 1] === "\n" ? j + 2 : j + 1;
  }
  return rows;
}

function parseLine(text: string, start: number, end: number, delimiter: number): string[] {
  const cells: string[] = [];
  let i = start;
  for (;;) {
    if (text.charCodeAt(i) === 34 && i < end) {
      let value = "";
      let j = i + 1;
      while (j < end) {
        if (text[j] === '"') {
          if (text[j + 1] === '"') {
            value += '"';
            j += 2;
            continue;
          }
          j++;
          break;
        }
        value += text[j++];
      }
      while (j < end && text.charCodeAt(j) !== delimiter) value += text[j++];
      cells.push(value);
      i = j;
    } else {
      let j = i;
      while (j < end && text.charCodeAt(j) !== delimiter) j++;
      cells.push(text.slice(i, j));
      i = j;
    }
    if (i >= end) break;
    i++;
  }
  return cells;
}
