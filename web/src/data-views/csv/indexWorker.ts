// Builds the row index of a large delimited text off the page's thread.
import { buildRowIndex } from "./rowIndex";

self.onmessage = (e: MessageEvent<{ id: number; text: string; delimiter: string }>) => {
  const { id, text, delimiter } = e.data;
  const index = buildRowIndex(text, delimiter);
  (self as unknown as Worker).postMessage({ id, index }, [
    index.starts.buffer,
    index.ends.buffer,
    index.nexts.buffer,
    index.fields.buffer,
  ]);
};
