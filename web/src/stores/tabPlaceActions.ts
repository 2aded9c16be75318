// Where each tab is: its scroll, caret and progress, the workspace that owns
// it, and its paths after a file or folder is renamed.
import type { StateCreator } from "zustand";
import { renamedPath, workspaceRootOf } from "../shared/paths";
import type { TabRecord } from "./tabRecords";
import type { WorkspaceActions, WorkspaceStore } from "./workspaceState";

type TabPlaceActions = Pick<
  WorkspaceActions,
  "updateScrollPosition" | "updateTabProgress" | "updateTabSelection" | "reconcileWorkspaceOwners" | "renamePathPrefix"
>;

let lastRename: { oldPath: string; newPath: string } | null = null;

export const createTabPlaceActions: StateCreator<WorkspaceStore, [], [], TabPlaceActions> = (set, get) => ({
  updateScrollPosition: (path, top) => {
    // Called on every scroll event: touch only the tab that scrolled, and nothing when it did not move.
    const scrollPosition = Math.max(0, top);
    const { openTabs } = get();
    const index = openTabs.findIndex((t) => t.filePath === path);
    if (index < 0 || openTabs[index]!.scrollPosition === scrollPosition) return;
    const tabs = [...openTabs];
    tabs[index] = { ...tabs[index]!, scrollPosition };
    set({ openTabs: tabs });
  },

  updateTabProgress: (path, percent) => {
    const tab = get().openTabs.find((t) => t.filePath === path);
    if (!tab || tab.progressPercent === percent) return;
    set((s) => ({ openTabs: s.openTabs.map((t) => (t === tab ? { ...t, progressPercent: percent } : t)) }));
  },

  updateTabSelection: (original, cursorPosition, scrollPosition) =>
    set((s) => {
      // An editor closing because its file was just renamed still names the
      // old path: its caret belongs to the renamed tab.
      const path =
        lastRename && !s.openTabs.some((t) => t.filePath === original)
          ? renamedPath(original, lastRename.oldPath, lastRename.newPath)
          : original;
      const patch = (t: TabRecord): TabRecord => ({
        ...t,
        ...(cursorPosition !== undefined ? { cursorPosition } : {}),
        ...(scrollPosition !== undefined ? { scrollPosition } : {}),
      });
      const closed = [...s.closedTabs];
      for (let i = closed.length - 1; i >= 0; i--) {
        if (closed[i]!.filePath === path) {
          closed[i] = patch(closed[i]!);
          break;
        }
      }
      return { openTabs: s.openTabs.map((t) => (t.filePath === path ? patch(t) : t)), closedTabs: closed };
    }),

  reconcileWorkspaceOwners: (workspaces) => {
    const { openTabs } = get();
    let changed = false;
    const tabs = openTabs.map((t) => {
      const owner = workspaceRootOf(t.filePath, null, workspaces);
      if (owner === t.workspacePath) return t;
      changed = true;
      return { ...t, workspacePath: owner };
    });
    if (changed) set({ openTabs: tabs });
  },

  renamePathPrefix: (oldPath, newPath) => {
    lastRename = { oldPath, newPath };
    set((s) => {
      const move = (t: TabRecord): TabRecord => ({
        ...t,
        filePath: renamedPath(t.filePath, oldPath, newPath),
        workspacePath: renamedPath(t.workspacePath, oldPath, newPath),
      });
      const movePath = (p: string | null) => (p ? renamedPath(p, oldPath, newPath) : null);
      return {
        openTabs: s.openTabs.map(move),
        // Reopening a closed tab after its folder moved must open the new path.
        closedTabs: s.closedTabs.map(move),
        expandedFolders: new Set([...s.expandedFolders].map((p) => renamedPath(p, oldPath, newPath))),
        selectedPaths: new Set([...s.selectedPaths].map((p) => renamedPath(p, oldPath, newPath))),
        sidebarFocusedPath: movePath(s.sidebarFocusedPath),
        hoveredRowPath: movePath(s.hoveredRowPath),
      };
    });
  },
});
