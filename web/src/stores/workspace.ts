// The tab model and tree state of one window.
import { create } from "zustand";
import { findMatchingPath, normalizePath, pathContains, renamedPath, workspaceRootOf } from "../shared/paths";
import { libraryPaths } from "./library";
import { recordFileOpen } from "./recentFiles";
import { clampActiveIndex, type TabRecord } from "./tabRecords";
import { getRouteWorkspacePath } from "../shared/navigation";

export const CLOSED_TAB_LIMIT = 20;

export interface TrashItem {
  path: string;
  name: string;
}

export interface WorkspaceState {
  openTabs: TabRecord[];
  activeTabIndex: number;
  closedTabs: TabRecord[];
  sidebarFocusedPath: string | null;
  hoveredRowPath: string | null;
  renamingPath: string | null;
  expandedFolders: Set<string>;
  instantExpand: boolean;
  selectedPaths: Set<string>;
  pendingTrash: TrashItem[];
  committingTrash: string[];
  draggingPaths: string[];
}

// Hooks that other modules attach (merge review, conflicts) before a tab closes.
export const closeHooks: { beforeClose: ((path: string) => void)[] } = { beforeClose: [] };

export function wrappedTabIndex(current: number, step: 1 | -1, count: number): number {
  if (count <= 0) return -1;
  if (current < 0) return step === 1 ? 0 : count - 1;
  return (((current + step) % count) + count) % count;
}

let lastRename: { oldPath: string; newPath: string } | null = null;

const initial = (): WorkspaceState => ({
  openTabs: [],
  activeTabIndex: -1,
  closedTabs: [],
  sidebarFocusedPath: null,
  hoveredRowPath: null,
  renamingPath: null,
  expandedFolders: new Set(),
  instantExpand: false,
  selectedPaths: new Set(),
  pendingTrash: [],
  committingTrash: [],
  draggingPaths: [],
});

const focusOn = (path: string | null) => ({
  sidebarFocusedPath: path,
  selectedPaths: new Set(path ? [path] : []),
});

export interface WorkspaceActions {
  loadSession(tabs: TabRecord[], activeIndex: number): void;
  openFile(path: string, workspacePath?: string): void;
  closeTab(index: number, options?: { recordHistory?: boolean }): void;
  closeTabByPath(path: string, options?: { recordHistory?: boolean }): void;
  popClosedTab(): TabRecord | undefined;
  restoreClosedTab(tab: TabRecord): void;
  reorderTabs(from: number, to: number): void;
  setActiveTab(index: number): void;
  updateScrollPosition(path: string, top: number): void;
  updateTabProgress(path: string, percent: number): void;
  updateTabSelection(path: string, cursorPosition?: number, scrollPosition?: number): void;
  reconcileWorkspaceOwners(workspaces: readonly string[]): void;
  resetForNewWorkspace(): void;
  resetTreeState(expanded: Iterable<string>): void;
  toggleFolder(path: string): void;
  expandAncestors(paths: readonly string[]): void;
  clearInstantExpand(): void;
  selectOnly(path: string): void;
  toggleSelect(path: string): void;
  selectRange(path: string, visible: readonly string[]): void;
  clearSelection(): void;
  setSidebarFocus(path: string | null): void;
  setHoveredRow(path: string | null): void;
  startRename(path: string): void;
  cancelRename(): void;
  setPendingTrash(items: TrashItem[]): void;
  clearPendingTrash(): void;
  setCommittingTrash(paths: string[]): void;
  setDraggingPaths(paths: string[]): void;
  renamePathPrefix(oldPath: string, newPath: string): void;
}

export type WorkspaceStore = WorkspaceState & WorkspaceActions;

export const useWorkspaceStore = create<WorkspaceStore>()((set, get) => ({
  ...initial(),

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
    let active: number;
    if (tabs.length === 0) active = -1;
    else if (index === activeTabIndex) active = Math.min(index, tabs.length - 1);
    else if (index < activeTabIndex) active = activeTabIndex - 1;
    else active = activeTabIndex;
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

  resetForNewWorkspace: () => set({ ...initial(), closedTabs: get().closedTabs }),

  resetTreeState: (expanded) =>
    set({
      expandedFolders: new Set(expanded),
      sidebarFocusedPath: null,
      hoveredRowPath: null,
      renamingPath: null,
      selectedPaths: new Set(),
      pendingTrash: [],
      draggingPaths: [],
    }),

  toggleFolder: (path) =>
    set((s) => {
      const next = new Set(s.expandedFolders);
      if (next.has(path)) next.delete(path);
      else next.add(path);
      return { expandedFolders: next, instantExpand: false };
    }),

  expandAncestors: (paths) => {
    const { expandedFolders } = get();
    const next = new Set(expandedFolders);
    for (const p of paths) next.add(p);
    if (next.size !== expandedFolders.size) set({ expandedFolders: next, instantExpand: true });
  },

  clearInstantExpand: () => set({ instantExpand: false }),
  selectOnly: (path) => set({ selectedPaths: new Set([path]), sidebarFocusedPath: path }),
  toggleSelect: (path) =>
    set((s) => {
      const next = new Set(s.selectedPaths);
      if (next.has(path)) next.delete(path);
      else next.add(path);
      return { selectedPaths: next, sidebarFocusedPath: path };
    }),
  selectRange: (path, visible) => {
    const from = get().sidebarFocusedPath;
    const a = from ? visible.indexOf(from) : -1;
    const b = visible.indexOf(path);
    if (a < 0 || b < 0) {
      set({ selectedPaths: new Set([path]), sidebarFocusedPath: path });
      return;
    }
    const [lo, hi] = a < b ? [a, b] : [b, a];
    set({ selectedPaths: new Set(visible.slice(lo, hi + 1)) });
  },
  clearSelection: () => set({ selectedPaths: new Set() }),
  setSidebarFocus: (path) => set({ sidebarFocusedPath: path }),
  setHoveredRow: (path) => set({ hoveredRowPath: path }),
  startRename: (path) => set({ renamingPath: path }),
  cancelRename: () => set({ renamingPath: null }),
  setPendingTrash: (items) =>
    set((s) => {
      const gone = new Set(items.map((i) => i.path));
      const inside = (p: string) => [...gone].some((g) => p === g || p.startsWith(g + "/"));
      return {
        pendingTrash: items,
        sidebarFocusedPath: s.sidebarFocusedPath && inside(s.sidebarFocusedPath) ? null : s.sidebarFocusedPath,
        selectedPaths: new Set([...s.selectedPaths].filter((p) => !inside(p))),
      };
    }),
  clearPendingTrash: () => set({ pendingTrash: [] }),
  setCommittingTrash: (paths) => set({ committingTrash: paths }),
  setDraggingPaths: (paths) => set({ draggingPaths: paths }),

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
}));

export const activeTab = (s: WorkspaceState): TabRecord | undefined => s.openTabs[s.activeTabIndex];

export const sameFile = (a: string, b: string) => normalizePath(a) === normalizePath(b);
