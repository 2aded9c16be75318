// Keeps the native menu model told of this window's kind and state.
import { invoke, isDesktopHost } from "../host/native";
import { lastPathSegment } from "../shared/paths";
import { useLayoutStore } from "../stores/layout";
import { globalRecentFiles } from "../stores/recentFiles";
import { useWorkspaceStore } from "../stores/workspace";
import { warnOnFailure } from "../shared/log";

export type WindowKind = "workspace" | "document" | "picker";

export function updateMenu(kind: WindowKind): void {
  if (!isDesktopHost()) return;
  void invoke("update_menu", {
    recentDocuments: globalRecentFiles().map((path) => ({ path, name: lastPathSegment(path) })),
    themeMode: useLayoutStore.getState().themeMode,
    kind,
    canReopenClosedTab: useWorkspaceStore.getState().closedTabs.length > 0,
  }).catch(warnOnFailure("update_menu"));
}
