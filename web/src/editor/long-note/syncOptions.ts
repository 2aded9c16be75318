import type { LongNoteCodec } from "./codec";

// Shared by the save scheduler and the external sync of one editor.
export interface SyncOptions {
  filePath: string;
  codec: LongNoteCodec;
  // The last file text handed to the save engine or taken from disk.
  written: { text: string };
}
