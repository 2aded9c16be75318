// Keys typed after the watcher read a clean text, before the editor took the
// version it found: where the editor cannot merge them with that version, the
// text is as unsaved as if the watcher had seen them, and the version is a
// conflict for the user to settle.
import { restoreBaseline } from "./baselines";
import type { ExternalVersion } from "./externalChanges";
import { setCachedContent } from "./fileCache";
import { useSaveStatusStore } from "./saveStatus";

// `text`: the editor's file text, keys and all. The baseline goes back to the
// version the keys started from, so a save meets the new version as a
// conflict instead of writing over it.
export function conflictOnLateEdits(path: string, version: ExternalVersion, text: string): void {
  if (version.base) restoreBaseline(path, version.base);
  setCachedContent(path, text);
  const store = useSaveStatusStore.getState();
  // One recorded since came from a newer read of the file: it stands.
  if (store.getConflict(path)) return;
  store.recordConflict(path, { content: version.content, mtime: version.mtime, hash: version.hash });
}
