// What one window's workspace store holds, and the actions on it.
import type { TabRecord } from "./tabRecords";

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

export const initialWorkspaceState = (): WorkspaceState => ({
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
