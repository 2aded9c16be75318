// The line under a CSV file's name: its size as lines, or as rows and columns.
import { plural } from "../dataText";

const lineCount = (text: string) =>
  text === "" ? 0 : 1 + (text.match(/\r\n|\r|\n/g)?.length ?? 0) - (/(\r\n|\r|\n)$/.test(text) ? 1 : 0);

export interface CsvMetaInput {
  textView: boolean;
  text: string;
  reading: boolean;
  dataRows: number;
  columnCount: number;
  tooLarge: boolean;
}

export function csvMeta({ textView, text, reading, dataRows, columnCount, tooLarge }: CsvMetaInput): string {
  if (textView) return plural(lineCount(text), "line", "lines");
  if (reading) return `${plural(dataRows, "row", "rows")} so far · reading the rest of the file`;
  return `${plural(dataRows, "row", "rows")} · ${plural(columnCount, "column", "columns")}${tooLarge ? " · read only, too large to edit here" : ""}`;
}
