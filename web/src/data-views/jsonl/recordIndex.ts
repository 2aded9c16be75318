// The records of a JSON Lines text: its non-blank lines, with offsets kept in
// typed arrays so a log of a million lines stays small.
export interface RecordIndex {
  count: number;
  starts: Int32Array;
  ends: Int32Array;
  lines: Int32Array;
}

function grow(a: Int32Array): Int32Array<ArrayBuffer> {
  const b = new Int32Array(a.length * 2);
  b.set(a);
  return b;
}

export function buildRecordIndex(text: string): RecordIndex {
  let starts: Int32Array<ArrayBuffer> = new Int32Array(1024);
  let ends: Int32Array<ArrayBuffer> = new Int32Array(1024);
  let lines: Int32Array<ArrayBuffer> = new Int32Array(1024);
  let count = 0;
  let pos = text.charCodeAt(0) === 0xfeff ? 1 : 0;
  let line = 1;
  while (pos <= text.length) {
    let nl = text.indexOf("\n", pos);
    if (nl < 0) nl = text.length;
    let end = nl;
    if (end > pos && text.charCodeAt(end - 1) === 13) end--;
    let blank = true;
    for (let i = pos; i < end; i++) {
      const c = text.charCodeAt(i);
      if (c !== 32 && c !== 9) {
        blank = false;
        break;
      }
    }
    if (!blank) {
      if (count === starts.length) {
        starts = grow(starts);
        ends = grow(ends);
        lines = grow(lines);
      }
      starts[count] = pos;
      ends[count] = end;
      lines[count] = line;
      count++;
    }
    if (nl >= text.length) break;
    pos = nl + 1;
    line++;
  }
  return { count, starts, ends, lines };
}

export const recordText = (text: string, index: RecordIndex, i: number): string =>
  text.slice(index.starts[i]!, index.ends[i]!);

// Removes a record's line with its line break; the last line takes the
// preceding break along.
export function deleteRecord(text: string, index: RecordIndex, i: number): string {
  const start = index.starts[i]!;
  const end = index.ends[i]!;
  const nl = text.indexOf("\n", end);
  if (nl >= 0) return text.slice(0, start) + text.slice(nl + 1);
  let from = start;
  if (from > 0 && text[from - 1] === "\n") from--;
  if (from > 0 && text[from - 1] === "\r") from--;
  return text.slice(0, from) + text.slice(end);
}

export function replaceRecord(text: string, index: RecordIndex, i: number, line: string): string {
  return text.slice(0, index.starts[i]!) + line + text.slice(index.ends[i]!);
}
