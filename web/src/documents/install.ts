// Wires the document layer into the rest of the page: the quit flush and tab
// closing.
import { quitSteps } from "../shared/quit";
import { settleAllBeforeQuit, settleBeforeClose } from "../stores/conflictReview";
import { closeHooks } from "../stores/workspace";
import { autoSaver } from "./autoSaver";
import { flushAllPendingEdits, flushPendingEdits } from "./pendingEdits";
import { useSaveStatusStore } from "./saveStatus";

let installed = false;

export async function flushBeforeQuit(): Promise<void> {
  await flushAllPendingEdits();
  await autoSaver.flush();
}

export function installDocumentLayer(): void {
  if (installed) return;
  installed = true;
  quitSteps.settleReviews.push(settleAllBeforeQuit);
  quitSteps.flushSaves.push(flushBeforeQuit);
  closeHooks.beforeClose.push((path) => {
    settleBeforeClose(path);
    void flushPendingEdits(path).then(() => autoSaver.flush());
    useSaveStatusStore.getState().clearConflict(path);
  });
}
