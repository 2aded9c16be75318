// Column labels, numeric columns and widths of the grid.
import type { CsvCell } from "./rowIndex";

export function columnLetters(index: number): string {
  let n = index + 1;
  let out = "";
  while (n > 0) {
    const r = (n - 1) % 26;
    out = String.fromCharCode(65 + r) + out;
    n = Math.floor((n - 1) / 26);
  }
  return out;
}

const NUMBER = /^[+-]?(\d{1,3}(,\d{3})+|\d+)(\.\d+)?%?$|^[+-]?\d+,\d+$/;

export const STATS_ROWS = 500;
export const WIDTH_ROWS = 200;

// A column is numeric when at least 80% of its non-empty values are numbers.
export function numericColumns(rows: CsvCell[][], columnCount: number): boolean[] {
  const out: boolean[] = [];
  for (let c = 0; c < columnCount; c++) {
    let filled = 0;
    let numbers = 0;
    for (const row of rows) {
      const v = row[c]?.value.trim();
      if (!v) continue;
      filled++;
      if (NUMBER.test(v)) numbers++;
    }
    out.push(filled > 0 && numbers / filled >= 0.8);
  }
  return out;
}

export type Measure = (text: string, header: boolean) => number;

let canvas: CanvasRenderingContext2D | null | undefined;
function context(): CanvasRenderingContext2D | null {
  if (canvas !== undefined) return canvas;
  try {
    canvas = typeof document === "undefined" ? null : document.createElement("canvas").getContext("2d");
  } catch {
    canvas = null;
  }
  return canvas;
}

const FONT = '"Geist Variable", "Geist", system-ui, sans-serif';

const measureText: Measure = (text, header) => {
  const ctx = context();
  if (!ctx) return text.length * 7.4;
  ctx.font = header ? `500 13px ${FONT}` : `400 14px ${FONT}`;
  return ctx.measureText(text).width;
};

export function columnWidth(label: string, values: string[], scale: number, measure: Measure = measureText): number {
  let widest = measure(label, true);
  for (const v of values) for (const line of v.split(/\r\n|\r|\n/)) widest = Math.max(widest, measure(line, false));
  return Math.ceil(Math.min(320, Math.max(72, widest + 30))) * scale;
}

export function gutterWidth(dataRows: number, scale: number): number {
  const digits = String(Math.max(0, dataRows)).length;
  return Math.max(48, Math.ceil(digits * 6.6) + 20) * scale;
}
