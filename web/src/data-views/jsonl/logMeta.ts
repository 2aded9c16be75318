// The line under a log's name: its records, and its errors and warnings.
import { plural } from "../dataText";

export function logMeta(count: number, textView: boolean, partial: boolean, errors: number, warnings: number): string {
  const records = plural(count, "record", "records");
  if (textView) return records;
  if (partial) return `${records} so far · reading the rest of the file`;
  return [
    records,
    errors ? plural(errors, "error", "errors") : "",
    warnings ? plural(warnings, "warning", "warnings") : "",
  ]
    .filter(Boolean)
    .join(" · ");
}
