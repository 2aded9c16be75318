// The note a long-note view edits, for what its widgets load (images) or open.
import { Facet } from "@codemirror/state";

export interface NoteContext {
  filePath: string;
  workspacePath: string;
}

export const noteContext = Facet.define<NoteContext, NoteContext>({
  combine: (values) => values[0] ?? { filePath: "", workspacePath: "" },
});
