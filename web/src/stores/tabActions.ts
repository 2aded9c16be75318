// The window's tabs: opening, closing and reopening files, their order and
// which one is active. The sidebar's focus follows the active tab.
import type { StateCreator } from "zustand";
import { findMatchingPath, pathContains, workspaceRootOf } from "../shared/paths";
import { getRouteWorkspacePath } from "../shared/navigation";
import { libraryPaths } from "./library";
import { recordFileOpen } from "./recentFiles";
import { clampActiveIndex } from "./tabRecords";
import type { WorkspaceActions, WorkspaceStore } from "./workspaceState";

export const CLOSED_TAB_LIMIT = 20;

// Hooks that other modules attach (merge review, conflicts) before a tab closes.
export const closeHooks: { beforeClose: ((path: string) => void)[] } = { beforeClose: [] };

type TabActions = Pick<
  WorkspaceActions,
  | "loadSession"
  | "openFile"
  | "closeTab"
  | "closeTabByPath"
  | "popClosedTab"
  | "restoreClosedTab"
  | "reorderTabs"
  | "setActiveTab"
>;

const focusOn = (path: string | null) => ({
  sidebarFocusedPath: path,
  selectedPaths: new Set(path ? [path] : []),
});

// The active tab once tab `closed` of `count` is gone.
function activeAfterClose(closed: number, active: number, count: number): number {
  if (count === 0) return -1;
  if (closed === active) return Math.min(closed, count - 1);
  if (closed < active) return active - 1;
  return active;
}

export const createTabActions: StateCreator<WorkspaceStore, [], [], TabActions> = (set, get) => ({
  loadSession: (tabs, activeIndex) =>
    set({ openTabs: tabs, activeTabIndex: clampActiveIndex(activeIndex, tabs.length) }),

  openFile: (path, workspacePath) => {
    const { openTabs } = get();
    const existing = openTabs.findIndex((t) => t.filePath === path);
    let owner: string;
    if (existing >= 0) owner = openTabs[existing]!.workspacePath;
    else {
      const given = workspacePath ?? getRouteWorkspacePath();
      owner = given && pathContains(given, path) ? given : workspaceRootOf(path, null, libraryPaths());
    }
    recordFileOpen(owner, path);
    if (existing >= 0) {
      set({ activeTabIndex: existing, ...focusOn(path) });
      return;
    }
    set({
      openTabs: [...openTabs, { filePath: path, workspacePath: owner, scrollPosition: 0 }],
      activeTabIndex: openTabs.length,
      ...focusOn(path),
    });
  },

  closeTab: (index, options) => {
    const { openTabs, activeTabIndex, closedTabs } = get();
    if (index < 0 || index >= openTabs.length) return;
    const closing = openTabs[index]!;
    for (const hook of closeHooks.beforeClose) hook(closing.filePath);
    const tabs = openTabs.filter((_, i) => i !== index);
    const active = activeAfterClose(index, activeTabIndex, tabs.length);
    const history = options?.recordHistory === false ? closedTabs : [...closedTabs, closing].slice(-CLOSED_TAB_LIMIT);
    set({ openTabs: tabs, activeTabIndex: active, closedTabs: history, ...focusOn(tabs[active]?.filePath ?? null) });
  },

  closeTabByPath: (path, options) => {
    const index = get().openTabs.findIndex((t) => t.filePath === path);
    if (index >= 0) get().closeTab(index, options);
  },

  popClosedTab: () => {
    const { closedTabs } = get();
    const last = closedTabs[closedTabs.length - 1];
    if (last) set({ closedTabs: closedTabs.slice(0, -1) });
    return last;
  },

  restoreClosedTab: (tab) => {
    const { openTabs } = get();
    const match = findMatchingPath(
      tab.filePath,
      openTabs.map((t) => t.filePath),
    );
    const index = match === undefined ? -1 : openTabs.findIndex((t) => t.filePath === match);
    if (index >= 0) {
      set({ activeTabIndex: index, ...focusOn(openTabs[index]!.filePath) });
      return;
    }
    set({ openTabs: [...openTabs, tab], activeTabIndex: openTabs.length, ...focusOn(tab.filePath) });
  },

  reorderTabs: (from, to) => {
    const { openTabs, activeTabIndex } = get();
    if (from === to || from < 0 || to < 0 || from >= openTabs.length || to >= openTabs.length) return;
    const activePath = openTabs[activeTabIndex]?.filePath;
    const tabs = [...openTabs];
    const [moved] = tabs.splice(from, 1);
    tabs.splice(to, 0, moved!);
    set({
      openTabs: tabs,
      activeTabIndex: activePath ? tabs.findIndex((t) => t.filePath === activePath) : activeTabIndex,
    });
  },

  setActiveTab: (index) => {
    const tab = get().openTabs[index];
    if (!tab) return;
    set({ activeTabIndex: index, ...focusOn(tab.filePath) });
  },
});
