// Wires the document layer into the rest of the page: the file tree's seams,
// the quit flush and tab closing.
import { quitSteps } from "../shared/quit";
import { settleAllBeforeQuit, settleBeforeClose } from "../editor/conflict/reviewStore";
import { closeHooks } from "../stores/workspace";
import { setDocumentSeams } from "../workspace/documentSeams";
import { renameBaseline } from "./baselines";
import { autoSaver } from "./autoSaver";
import { flushAllPendingEdits, flushPendingEdits, flushPendingEditsUnder } from "./pendingEdits";
import { useSaveStatusStore } from "./saveStatus";

let installed = false;

export async function flushBeforeQuit(): Promise<void> {
  await flushAllPendingEdits();
  await autoSaver.flush();
}

export function installDocumentLayer(): void {
  if (installed) return;
  installed = true;
  setDocumentSeams({
    flushPendingSave: async (path) => {
      await flushPendingEdits(path);
      await autoSaver.flush();
    },
    carryPendingEdits: async (oldPath, newPath) => {
      await flushPendingEditsUnder(oldPath);
      autoSaver.follow(oldPath, newPath);
    },
    renameBaseline,
    clearSaveFailure: (path) => {
      const store = useSaveStatusStore.getState();
      store.clearConflict(path);
      store.clearFailed(path);
    },
  });
  quitSteps.settleReviews.push(settleAllBeforeQuit);
  quitSteps.flushSaves.push(flushBeforeQuit);
  closeHooks.beforeClose.push((path) => {
    settleBeforeClose(path);
    void flushPendingEdits(path).then(() => autoSaver.flush());
    useSaveStatusStore.getState().clearConflict(path);
  });
}
