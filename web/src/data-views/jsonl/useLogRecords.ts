// The records of a log text, with their summaries read as they are drawn and
// what the whole log holds.
import { useCallback, useMemo } from "react";
import { isTimed, levelCounts } from "./logCounts";
import { buildRecordIndex, recordText } from "./recordIndex";
import { SummaryCache } from "./summary";

// `partial`: the text is a head of the file.
export function useLogRecords(text: string, partial: boolean) {
  // A head's records end at its last line break: the line the cut runs through is left out.
  const index = useMemo(
    () => buildRecordIndex(partial ? text.slice(0, text.lastIndexOf("\n") + 1) : text),
    [text, partial],
  );
  const summaries = useMemo(() => {
    void index;
    return new SummaryCache();
  }, [index]);
  const summary = useCallback(
    (i: number) => summaries.get(i, () => recordText(text, index, i)),
    [summaries, text, index],
  );
  const counts = useMemo(() => levelCounts(text, index), [text, index]);
  const timed = useMemo(() => isTimed(index, summary), [index, summary]);
  return { index, summary, counts, timed };
}

export type LogRecordsData = ReturnType<typeof useLogRecords>;
