// What the file tree and Use in Agent ask of open documents: a note's pending
// save written now, and its unsaved text, baseline and failure notice
// following it when it moves.
import { autoSaver } from "./autoSaver";
import { flushPendingEdits, flushPendingEditsUnder } from "./pendingEdits";
import { useSaveStatusStore } from "./saveStatus";

export { renameBaseline } from "./baselines";

export async function flushPendingSave(path: string): Promise<void> {
  await flushPendingEdits(path);
  await autoSaver.flush();
}

// After a rename on disk: the text editors still hold for files under the
// old path is asked for and saved under the new one.
export async function carryPendingEdits(oldPath: string, newPath: string): Promise<void> {
  await flushPendingEditsUnder(oldPath);
  autoSaver.follow(oldPath, newPath);
}

export function clearSaveFailure(path: string): void {
  const store = useSaveStatusStore.getState();
  store.clearConflict(path);
  store.clearFailed(path);
}
