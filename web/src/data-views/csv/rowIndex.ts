// Where every row of a delimited text starts and ends, kept in typed arrays so
// a file of millions of rows costs a few bytes per row; cells are read from the
// text only when a row is shown or edited.
export interface CsvCell {
  value: string;
  start: number;
  end: number;
  quoted: boolean;
}

export interface CsvRowIndex {
  rowCount: number;
  columnCount: number;
  // Per row: first offset, offset before its line break, offset after it.
  starts: Int32Array;
  ends: Int32Array;
  nexts: Int32Array;
  fields: Int32Array;
}

const QUOTE = 34;
const CR = 13;
const LF = 10;

class Rows {
  count = 0;
  starts = new Int32Array(1024);
  ends = new Int32Array(1024);
  nexts = new Int32Array(1024);
  fields = new Int32Array(1024);
  push(start: number, end: number, next: number, fields: number) {
    if (this.count === this.starts.length) {
      const grow = (a: Int32Array) => {
        const b = new Int32Array(a.length * 2);
        b.set(a);
        return b;
      };
      this.starts = grow(this.starts);
      this.ends = grow(this.ends);
      this.nexts = grow(this.nexts);
      this.fields = grow(this.fields);
    }
    const i = this.count++;
    this.starts[i] = start;
    this.ends[i] = end;
    this.nexts[i] = next;
    this.fields[i] = fields;
  }
}

// Scans rows from `from` (a row start) and calls `row` for each; stops when it
// returns false. Returns the offset where scanning stopped.
function scanRows(
  text: string,
  delimiter: number,
  from: number,
  row: (start: number, end: number, next: number, fields: number) => boolean,
): void {
  const n = text.length;
  let i = from;
  let rowStart = from;
  let fields = 1;
  let fieldStart = true;
  while (i < n) {
    const c = text.charCodeAt(i);
    if (fieldStart && c === QUOTE) {
      // A quoted field runs to the next quote that is not doubled; unbalanced
      // quotes run to the end of the text.
      let j = i + 1;
      for (;;) {
        const q = text.indexOf('"', j);
        if (q < 0) {
          j = n;
          break;
        }
        if (text.charCodeAt(q + 1) === QUOTE) {
          j = q + 2;
          continue;
        }
        j = q + 1;
        break;
      }
      i = j;
      fieldStart = false;
      continue;
    }
    if (c === delimiter) {
      fields++;
      fieldStart = true;
      i++;
      continue;
    }
    if (c === CR || c === LF) {
      const next = c === CR && text.charCodeAt(i + 1) === LF ? i + 2 : i + 1;
      if (!row(rowStart, i, next, fields)) return;
      rowStart = next;
      fields = 1;
      fieldStart = true;
      i = next;
      continue;
    }
    fieldStart = false;
    i++;
  }
  if (rowStart < n) row(rowStart, n, n, fields);
}

function finish(rows: Rows): CsvRowIndex {
  let columnCount = 0;
  for (let i = 0; i < rows.count; i++) if (rows.fields[i]! > columnCount) columnCount = rows.fields[i]!;
  return {
    rowCount: rows.count,
    columnCount,
    starts: rows.starts,
    ends: rows.ends,
    nexts: rows.nexts,
    fields: rows.fields,
  };
}

export function buildRowIndex(text: string, delimiter: string): CsvRowIndex {
  const rows = new Rows();
  const from = text.charCodeAt(0) === 0xfeff ? 1 : 0;
  scanRows(text, delimiter.charCodeAt(0), from, (s, e, x, f) => {
    rows.push(s, e, x, f);
    return true;
  });
  return finish(rows);
}

// The index of `next`, which differs from `prev` only in [from, from + oldLength)
// replaced by `newLength` characters: rows before the edit are kept, rows after
// it are shifted once the rescan meets a row boundary of the old text again.
export function updateRowIndex(
  prev: CsvRowIndex,
  next: string,
  delimiter: string,
  from: number,
  oldLength: number,
  newLength: number,
): CsvRowIndex {
  const delta = newLength - oldLength;
  const oldEditEnd = from + oldLength;
  // First row whose line break reaches the edit (a row ending right at `from`
  // may take the edit as its own text).
  let lo = 0;
  let hi = prev.rowCount;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (prev.nexts[mid]! < from) lo = mid + 1;
    else hi = mid;
  }
  const first = Math.max(0, lo - 1);
  const rows = new Rows();
  for (let i = 0; i < first; i++) rows.push(prev.starts[i]!, prev.ends[i]!, prev.nexts[i]!, prev.fields[i]!);
  const startAt = first < prev.rowCount ? prev.starts[first]! : next.charCodeAt(0) === 0xfeff ? 1 : 0;
  // Old rows are matched by their start offsets after the edit.
  let old = first;
  let resumeAt = -1;
  scanRows(next, delimiter.charCodeAt(0), startAt, (s, e, x, f) => {
    rows.push(s, e, x, f);
    if (x - delta < oldEditEnd || x >= next.length) return true;
    while (old < prev.rowCount && prev.starts[old]! < x - delta) old++;
    if (old < prev.rowCount && prev.starts[old]! === x - delta && prev.starts[old]! >= oldEditEnd) {
      resumeAt = old;
      return false;
    }
    return true;
  });
  if (resumeAt >= 0)
    for (let i = resumeAt; i < prev.rowCount; i++)
      rows.push(prev.starts[i]! + delta, prev.ends[i]! + delta, prev.nexts[i]! + delta, prev.fields[i]!);
  return finish(rows);
}

// Reads the cells of one row of the index.
export function readRow(text: string, index: CsvRowIndex, row: number, delimiter: string): CsvCell[] {
  return readCells(text, index.starts[row]!, index.ends[row]!, delimiter.charCodeAt(0));
}

function readCells(text: string, start: number, end: number, delimiter: number): CsvCell[] {
  const cells: CsvCell[] = [];
  let i = start;
  for (;;) {
    const cellStart = i;
    if (i < end && text.charCodeAt(i) === QUOTE) {
      let value = "";
      let j = i + 1;
      for (;;) {
        const q = text.indexOf('"', j);
        if (q < 0 || q >= end) {
          value += text.slice(j, end);
          j = end;
          break;
        }
        value += text.slice(j, q);
        if (text.charCodeAt(q + 1) === QUOTE && q + 1 < end) {
          value += '"';
          j = q + 2;
          continue;
        }
        j = q + 1;
        break;
      }
      let k = j;
      while (k < end && text.charCodeAt(k) !== delimiter) k++;
      value += text.slice(j, k);
      cells.push({ value, start: cellStart, end: k, quoted: true });
      i = k;
    } else {
      let k = i;
      while (k < end && text.charCodeAt(k) !== delimiter) k++;
      cells.push({ value: text.slice(i, k), start: cellStart, end: k, quoted: false });
      i = k;
    }
    if (i >= end) break;
    i++; // the delimiter
  }
  return cells;
}

// Parsed rows, kept until the cache holds 4,000 of them.
export class RowCache {
  private cells = new Map<number, CsvCell[]>();
  constructor(
    private text: string,
    private index: CsvRowIndex,
    private delimiter: string,
  ) {}
  row(r: number): CsvCell[] {
    let cells = this.cells.get(r);
    if (!cells) {
      if (this.cells.size >= 4000) this.cells.clear();
      cells = readRow(this.text, this.index, r, this.delimiter);
      this.cells.set(r, cells);
    }
    return cells;
  }
}
