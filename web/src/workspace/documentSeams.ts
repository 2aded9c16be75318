// What the file tree needs of the document feature (save engine, baselines,
// failure notices). The document feature installs the real operations.
export interface DocumentSeams {
  flushPendingSave(path: string): Promise<void>;
  // After a rename on disk: the text editors still hold for files under the
  // old path is asked for and saved under the new one.
  carryPendingEdits(oldPath: string, newPath: string): Promise<void>;
  renameBaseline(oldPath: string, newPath: string): void;
  clearSaveFailure(path: string): void;
}

let seams: DocumentSeams = {
  flushPendingSave: async () => {},
  carryPendingEdits: async () => {},
  renameBaseline: () => {},
  clearSaveFailure: () => {},
};

export const documentSeams = (): DocumentSeams => seams;
export function setDocumentSeams(next: DocumentSeams): void {
  seams = next;
}
