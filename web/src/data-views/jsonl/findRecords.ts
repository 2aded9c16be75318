// Find in the log: the records whose raw line holds the query, by display position.
import { recordText, type RecordIndex } from "./recordIndex";

export function findRecords(
  text: string,
  index: RecordIndex,
  recordAt: (d: number) => number,
  query: string,
  caseSensitive: boolean,
): number[] {
  const q = caseSensitive ? query : query.toLowerCase();
  const list: number[] = [];
  for (let d = 0; d < index.count; d++) {
    const line = recordText(text, index, recordAt(d));
    if ((caseSensitive ? line : line.toLowerCase()).includes(q)) list.push(d);
  }
  return list;
}
