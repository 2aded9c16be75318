// Library operations every surface calls: select, add, leave, remove.
import { invoke, isDesktopHost, windowLabel } from "../host/native";
import { openDialog } from "../host/dialog";
import { currentPathname, getRouteWorkspacePath, navigateTo } from "../shared/navigation";
import { logWarn, warnOnFailure } from "../shared/log";
import { toFrontEndPath, trimTrailingSlashes } from "../shared/paths";
import { useLayoutStore } from "../stores/layout";
import { addRecentWorkspace, libraryPaths, removeLibraryEntry, touchLibraryEntry } from "../stores/library";
import { activeTab, useWorkspaceStore } from "../stores/workspace";
import { indexClient } from "./indexClient";

const reconcileOwners = () => useWorkspaceStore.getState().reconcileWorkspaceOwners(libraryPaths());

export function selectWorkspace(rawPath: string): void {
  const path = trimTrailingSlashes(toFrontEndPath(rawPath));
  useLayoutStore.getState().showWorkspaceFiles();
  navigateTo("/workspace", { path });
  touchLibraryEntry(path);
  reconcileOwners();
  addRecentWorkspace(path);
}

export async function addWorkspaceFromFolderDialog(): Promise<string | null> {
  try {
    const picked = await openDialog({ directory: true, multiple: false });
    if (typeof picked !== "string" || picked === "") return null;
    selectWorkspace(picked);
    return picked;
  } catch (error) {
    logWarn("addWorkspaceFromFolderDialog failed:", error);
    return null;
  }
}

async function clearActiveWorkspaceForWindow(): Promise<void> {
  try {
    await indexClient().closeWorkspaceIndex();
  } catch {
    // the index closes itself when the next one opens
  }
  if (!isDesktopHost()) return;
  await invoke("clear_active_workspace").catch(warnOnFailure("clear_active_workspace"));
}

export function showWorkspaceLibrary(): void {
  useLayoutStore.getState().showWorkspaceLibrary();
  if (!getRouteWorkspacePath()) {
    void clearActiveWorkspaceForWindow();
    navigateTo("/");
  }
}

function clearActiveWorkspace(): void {
  useLayoutStore.getState().showWorkspaceLibrary();
  void clearActiveWorkspaceForWindow();
  navigateTo("/");
}

export function removeWorkspace(rawPath: string): void {
  const path = trimTrailingSlashes(rawPath);
  const shown = currentPathname().startsWith("/workspace") && getRouteWorkspacePath() === path;
  removeLibraryEntry(path);
  reconcileOwners();
  if (!shown) return;
  const tab = activeTab(useWorkspaceStore.getState());
  if (!tab) {
    clearActiveWorkspace();
  } else if (tab.workspacePath) {
    useLayoutStore.getState().showWorkspaceFiles();
    navigateTo("/workspace", { path: tab.workspacePath });
  } else {
    useLayoutStore.getState().showWorkspaceLibrary();
    void clearActiveWorkspaceForWindow();
    navigateTo("/documents");
  }
}

function recordActiveWorkspace(path: string): void {
  if (!path) return;
  touchLibraryEntry(path);
  reconcileOwners();
  addRecentWorkspace(path);
}

export async function recordActiveWorkspaceForWindow(path: string): Promise<void> {
  recordActiveWorkspace(path);
  try {
    await indexClient().ensureWorkspaceIndex(path);
  } catch (error) {
    logWarn("opening the workspace index failed:", error);
  }
  if (!isDesktopHost()) return;
  try {
    await invoke("register_active_workspace", { path });
  } catch {
    await invoke("register_session_window", { label: windowLabel(), path }).catch(
      warnOnFailure("register_session_window"),
    );
  }
}
