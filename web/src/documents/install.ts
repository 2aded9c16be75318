// Wires the document layer into the rest of the page: the quit flush and tab
// closing.
import { quitSteps } from "../shared/quit";
import { settleAllBeforeQuit, settleBeforeClose } from "../stores/conflictReview";
import { closeHooks } from "../stores/workspace";
import { autoSaver } from "./autoSaver";
import { flushAllPendingEdits, flushPendingEdits } from "./pendingEdits";
import { useSaveStatusStore } from "./saveStatus";

declare global {
  interface Window {
    __lirnSettleSaves?: () => Promise<void>;
  }
}

let installed = false;

async function flushBeforeQuit(): Promise<void> {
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
  // Under automation only: the whole-program tests settle the save engine
  // (every batched edit handed over, every write ended) before they look at
  // the disk, where a sleep would only guess how long a loaded machine takes.
  if (typeof navigator !== "undefined" && navigator.webdriver) window.__lirnSettleSaves = flushBeforeQuit;
}
