// Keeps the native menu model told of this window's kind and state.
import { invoke, isDesktopHost } from "../host/native";
import { lastPathSegment } from "../shared/paths";
import { menuAccelerators } from "../shared/commandKeys";
import { logWarn } from "../shared/log";
import { useLayoutStore } from "../stores/layout";
import { globalRecentFiles } from "../stores/recentFiles";
import { useWorkspaceStore } from "../stores/workspace";
import { parentTail } from "../workspace/otherFiles";

export type WindowKind = "workspace" | "document" | "picker";

const MENU_RECENTS = 8;

function recentDocumentsForMenu(paths: readonly string[]): { path: string; name: string }[] {
  const shown = paths.slice(0, MENU_RECENTS);
  return shown.map((path) => {
    const name = lastPathSegment(path);
    return {
      path,
      name: `${name} — ${parentTail(
        path,
        shown.filter((p) => lastPathSegment(p) === name),
      )}`,
    };
  });
}

export async function updateMenu(kind: WindowKind, stillWanted: () => boolean = () => true): Promise<void> {
  if (!isDesktopHost()) return;
  try {
    await invoke("update_menu", {
      recentDocuments: recentDocumentsForMenu(globalRecentFiles()),
      themeMode: useLayoutStore.getState().themeMode,
      kind,
      canReopenClosedTab: useWorkspaceStore.getState().closedTabs.length > 0,
      accelerators: menuAccelerators(),
    });
  } catch (error) {
    if (stillWanted()) logWarn("update_menu failed:", error);
  }
}
