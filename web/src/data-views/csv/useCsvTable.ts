// The table a CSV text reads as: its dialect, row index and cached rows, the
// column labels, and what the sampled rows say of the columns.
import { useMemo } from "react";
import { sniffDialect, type CsvDialect } from "./dialect";
import type { CsvDoc } from "./edits";
import { RowCache, type CsvCell } from "./rowIndex";
import { columnLetters, columnWidth, numericColumns, STATS_ROWS, WIDTH_ROWS } from "./stats";
import { useRowIndex } from "./useRowIndex";

// Past this many characters the table is shown read only.
const READ_ONLY_CHARS = 52_428_800;

export interface CsvTable {
  dialect: CsvDialect;
  doc: CsvDoc | null;
  rows: RowCache | null;
  // The index covers only what has been read so far.
  reading: boolean;
  tooLarge: boolean;
  readOnly: boolean;
  // The first data row: 1 below a header row, else 0.
  first: number;
  dataRows: number;
  columns: number;
  labels: string[];
  numeric: boolean[];
  widths: number[];
}

export function useCsvTable(
  text: string,
  filePath: string,
  partial: boolean,
  header: boolean,
  scale: number,
): CsvTable {
  const dialect = useMemo(() => sniffDialect(text, filePath), [text, filePath]);
  const shownIndex = useRowIndex(text, dialect.delimiter, partial);
  const index = shownIndex?.index ?? null;
  const reading = partial || shownIndex?.partial === true;
  const tooLarge = text.length > READ_ONLY_CHARS;
  const doc: CsvDoc | null = useMemo(() => (index ? { text, index, dialect } : null), [text, index, dialect]);
  const rows = useMemo(
    () => (doc ? new RowCache(doc.text, doc.index, dialect.delimiter) : null),
    [doc, dialect.delimiter],
  );
  const first = header ? 1 : 0;
  const dataRows = doc ? Math.max(0, doc.index.rowCount - first) : 0;
  const columns = doc ? Math.max(1, doc.index.columnCount) : 1;

  const labels = useMemo(() => {
    const out: string[] = [];
    const head = header && rows && doc && doc.index.rowCount > 0 ? rows.row(0) : [];
    for (let c = 0; c < columns; c++) out.push(header ? (head[c]?.value ?? "") : columnLetters(c));
    return out;
  }, [rows, doc, header, columns]);

  const { numeric, widths } = useMemo(() => {
    const sample: CsvCell[][] = [];
    if (rows) for (let r = 0; r < Math.min(dataRows, STATS_ROWS); r++) sample.push(rows.row(r + first));
    const numeric = numericColumns(sample, columns);
    const widths = labels.map((label, c) =>
      columnWidth(
        label,
        sample.slice(0, WIDTH_ROWS).map((row) => row[c]?.value ?? ""),
        scale,
      ),
    );
    return { numeric, widths };
  }, [rows, dataRows, first, columns, labels, scale]);

  const readOnly = reading || tooLarge;
  return { dialect, doc, rows, reading, tooLarge, readOnly, first, dataRows, columns, labels, numeric, widths };
}
