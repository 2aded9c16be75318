// The user's answers to a conflict or a deleted file. Each runs in the path's
// write queue, so an autosave queued before it can never land after it.
import { logWarn } from "../shared/log";
import { adoptDiskVersion, clearBaseline, getBaseline } from "./baselines";
import { autoSaver } from "./autoSaver";
import { backendFor } from "./backend";
import { useExternalChangeStore } from "./externalChanges";
import { getCachedContent, setCachedContent } from "./fileCache";
import { computeContentHash } from "./hash";
import { flushPendingEdits } from "./pendingEdits";
import { useSaveStatusStore } from "./saveStatus";
import { recordWriteError } from "./writeErrors";
import { queueFileWrite } from "./writeQueue";
import { adoptWritten } from "./writeSave";

export async function resolveConflictKeepMine(path: string): Promise<void> {
  await flushPendingEdits(path);
  await queueFileWrite(path, async () => {
    const store = useSaveStatusStore.getState();
    const text = getCachedContent(path);
    if (text === undefined) {
      store.clearConflict(path);
      return;
    }
    const backend = backendFor(path);
    const disk = store.getConflict(path)?.disk;
    if (disk) {
      try {
        const mtime = await backend.getFileMtime(path);
        if (mtime !== null && mtime !== disk.mtime) {
          const content = await backend.readFileContent(path);
          const hash = await computeContentHash(content);
          if (hash !== disk.hash) {
            // Changed again since the user looked: they must see this one.
            store.recordConflict(path, { content, mtime, hash });
            return;
          }
        }
      } catch {
        // best effort, as in an autosave
      }
    }
    const base = disk ?? getBaseline(path);
    try {
      const hash = await computeContentHash(text);
      const result = await backend.writeFileContent(
        path,
        text,
        base ? { expectedHash: base.hash, expectedMtime: base.mtime } : undefined,
      );
      await adoptWritten(backend, path, text, hash, result);
      store.clearConflict(path);
      store.clearFailed(path);
      store.markSaved();
    } catch (error) {
      recordWriteError(path, error, "Keep-mine write failed:", true);
    }
  });
}

export async function resolveConflictTakeTheirs(path: string): Promise<void> {
  autoSaver.discard(path);
  await queueFileWrite(path, async () => {
    const store = useSaveStatusStore.getState();
    const disk = store.getConflict(path)?.disk;
    if (!disk) return;
    adoptDiskVersion(path, disk);
    setCachedContent(path, disk.content);
    store.clearConflict(path);
    useExternalChangeStore.getState().publishExternalChange(path, disk, []);
  });
}

export async function saveDeletedFileAgain(path: string): Promise<void> {
  useSaveStatusStore.getState().clearFailed(path);
  await flushPendingEdits(path);
  await queueFileWrite(path, async () => {
    const store = useSaveStatusStore.getState();
    const text = getCachedContent(path);
    if (text === undefined) return;
    clearBaseline(path);
    const backend = backendFor(path);
    try {
      const hash = await computeContentHash(text);
      const result = await backend.writeFileContent(path, text);
      await adoptWritten(backend, path, text, hash, result);
      store.clearFailed(path);
      store.markSaved();
    } catch (error) {
      recordWriteError(path, error, "Save-again write failed:");
    }
  });
}

// "Try again" of a failed write: the cached text is offered once more.
export async function retryFailedSave(path: string): Promise<void> {
  useSaveStatusStore.getState().clearFailed(path);
  await flushPendingEdits(path);
  const text = getCachedContent(path);
  if (text !== undefined) autoSaver.save(path, text);
  try {
    await autoSaver.flush();
  } catch (error) {
    logWarn("Auto-save failed:", error);
  }
}
