// Puts the merge review into the long-note editor's slot for it.
import { createCodec } from "./codec";
import { registerLongNoteExtension } from "./slots";
import { longNoteReview } from "../merge/longNoteReview";

export function readLongNoteText(fileText: string): { yaml: string; body: string } {
  const codec = createCodec();
  const body = codec.read(fileText);
  return { yaml: codec.yaml, body };
}

registerLongNoteExtension("mergeReview", (context) => longNoteReview({ ...context, read: readLongNoteText }));
