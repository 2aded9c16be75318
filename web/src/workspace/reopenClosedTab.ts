import { fs } from "../host/fs";
import { logWarn } from "../shared/log";
import { libraryPaths } from "../stores/library";
import { forgetRecentFile } from "../stores/recentFiles";
import { showBanner } from "../stores/banner";
import { useWorkspaceStore } from "../stores/workspace";
import { workspaceRootOf } from "../shared/paths";
import { openDocument } from "./openDocument";

let running: Promise<void> | null = null;

// At most one at a time; a request made meanwhile joins the running one.
export function reopenClosedTab(): Promise<void> {
  if (running) return running;
  running = (async () => {
    const store = useWorkspaceStore.getState;
    for (let tab = store().popClosedTab(); tab; tab = store().popClosedTab()) {
      let exists: boolean;
      try {
        exists = await fs.exists(tab.filePath);
      } catch (error) {
        logWarn("closed tab unavailable", error);
        showBanner("File unavailable", tab.filePath);
        continue;
      }
      if (!exists) {
        forgetRecentFile(tab.filePath);
        showBanner("File no longer exists", tab.filePath);
        continue;
      }
      const open = store().openTabs.some((t) => t.filePath === tab!.filePath);
      const restored = open ? tab : { ...tab, workspacePath: workspaceRootOf(tab.filePath, null, libraryPaths()) };
      store().restoreClosedTab(restored);
      await openDocument(restored.filePath);
      return;
    }
  })().finally(() => {
    running = null;
  });
  return running;
}
