// What the file tree needs of the document feature (save engine, baselines,
// failure notices). The document feature installs the real operations.
export interface DocumentSeams {
  flushPendingSave(path: string): Promise<void>;
  renameBaseline(oldPath: string, newPath: string): void;
  clearSaveFailure(path: string): void;
}

let seams: DocumentSeams = {
  flushPendingSave: async () => {},
  renameBaseline: () => {},
  clearSaveFailure: () => {},
};

export const documentSeams = (): DocumentSeams => seams;
export function setDocumentSeams(next: DocumentSeams): void {
  seams = next;
}
