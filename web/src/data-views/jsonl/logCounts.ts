// What the whole log holds: its errors and warnings, whether its records
// carry levels, and whether they carry times.
import { recordText, type RecordIndex } from "./recordIndex";
import { quickLevel, type RecordSummary } from "./summary";

// Records looked at for a time: a log whose first ones carry none hides the column.
const TIMED_PROBE = 64;

export function levelCounts(text: string, index: RecordIndex) {
  let errors = 0;
  let warnings = 0;
  let levelled = false;
  for (let i = 0; i < index.count; i++) {
    const l = quickLevel(recordText(text, index, i));
    if (l === "error") errors++;
    else if (l === "warning") warnings++;
    if (l !== "none") levelled = true;
  }
  return { errors, warnings, levelled };
}

export function isTimed(index: RecordIndex, summary: (i: number) => RecordSummary): boolean {
  for (let i = 0; i < Math.min(TIMED_PROBE, index.count); i++) if (summary(i).time) return true;
  return false;
}
