// A record's menu: copy it, show it in the source, or delete it.
import { logWarn } from "../../shared/log";
import { deleteRecord, recordText, type RecordIndex } from "./recordIndex";

interface RecordMenuInput {
  index: RecordIndex;
  textRef: { current: string };
  commit(next: string): void;
  showSource(line: number): void;
}

export const recordMenuItems = ({ index, textRef, commit, showSource }: RecordMenuInput, i: number) => [
  {
    label: "Copy as JSON",
    action: () =>
      void navigator.clipboard
        ?.writeText(recordText(textRef.current, index, i))
        .catch((err) => logWarn("copy failed", err)),
  },
  { label: "Show in source", action: () => showSource(index.lines[i]!) },
  { divider: true } as const,
  { label: "Delete record", action: () => commit(deleteRecord(textRef.current, index, i)) },
];
