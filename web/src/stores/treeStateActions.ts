// The sidebar tree's state in the window: open folders, selection, focus,
// hover, the rename in progress, and entries on their way to the Trash.
import type { StateCreator } from "zustand";
import type { WorkspaceActions, WorkspaceStore } from "./workspaceState";

type TreeStateActions = Pick<
  WorkspaceActions,
  | "resetTreeState"
  | "toggleFolder"
  | "expandAncestors"
  | "clearInstantExpand"
  | "selectOnly"
  | "toggleSelect"
  | "selectRange"
  | "clearSelection"
  | "setSidebarFocus"
  | "setHoveredRow"
  | "startRename"
  | "cancelRename"
  | "setPendingTrash"
  | "clearPendingTrash"
  | "setCommittingTrash"
  | "setDraggingPaths"
>;

const toggled = (set: ReadonlySet<string>, path: string) => {
  const next = new Set(set);
  if (next.has(path)) next.delete(path);
  else next.add(path);
  return next;
};

export const createTreeStateActions: StateCreator<WorkspaceStore, [], [], TreeStateActions> = (set, get) => ({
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
  toggleFolder: (path) => set((s) => ({ expandedFolders: toggled(s.expandedFolders, path), instantExpand: false })),
  expandAncestors: (paths) => {
    const { expandedFolders } = get();
    const next = new Set(expandedFolders);
    for (const p of paths) next.add(p);
    if (next.size !== expandedFolders.size) set({ expandedFolders: next, instantExpand: true });
  },
  clearInstantExpand: () => set({ instantExpand: false }),
  selectOnly: (path) => set({ selectedPaths: new Set([path]), sidebarFocusedPath: path }),
  toggleSelect: (path) => set((s) => ({ selectedPaths: toggled(s.selectedPaths, path), sidebarFocusedPath: path })),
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
});
