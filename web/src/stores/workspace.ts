// The tab model and tree state of one window.
import { create } from "zustand";
import { createTabActions } from "./tabActions";
import { createTabPlaceActions } from "./tabPlaceActions";
import type { TabRecord } from "./tabRecords";
import { createTreeStateActions } from "./treeStateActions";
import { initialWorkspaceState as initial, type WorkspaceState, type WorkspaceStore } from "./workspaceState";

export { CLOSED_TAB_LIMIT, closeHooks } from "./tabActions";
export type { TrashItem, WorkspaceState, WorkspaceStore } from "./workspaceState";

export function wrappedTabIndex(current: number, step: 1 | -1, count: number): number {
  if (count <= 0) return -1;
  if (current < 0) return step === 1 ? 0 : count - 1;
  return (((current + step) % count) + count) % count;
}

export const useWorkspaceStore = create<WorkspaceStore>()((set, get, store) => ({
  ...initial(),
  ...createTabActions(set, get, store),
  ...createTabPlaceActions(set, get, store),
  ...createTreeStateActions(set, get, store),
  resetForNewWorkspace: () => set({ ...initial(), closedTabs: get().closedTabs }),
}));

export const activeTab = (s: WorkspaceState): TabRecord | undefined => s.openTabs[s.activeTabIndex];
