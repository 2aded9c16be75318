// Puts the merge review into the long-note editor's slot for it.
import { createCodec } from "../long-note/codec";
import { registerLongNoteExtension } from "../long-note/slots";
import { longNoteReview } from "./longNoteReview";

export function readLongNoteText(fileText: string): { yaml: string; body: string } {
  const codec = createCodec();
  const body = codec.read(fileText);
  return { yaml: codec.yaml, body };
}

registerLongNoteExtension("mergeReview", (context) => longNoteReview({ ...context, read: readLongNoteText }));
