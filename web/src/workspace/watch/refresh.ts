import { queryClient, queryKeys } from "../../stores/queryClient";
import { useFileWatcherStatusStore, type WatcherHealth } from "../../stores/fileWatcherStatus";
import { indexClient } from "../indexClient";

const FOCUS_REFRESH_INTERVAL_MS = 30_000;

export async function refreshWorkspaceTree(
  workspace: string,
  options: { reconcile: "always" | "if-changed" },
): Promise<boolean> {
  const key = queryKeys.directory(workspace);
  const before = queryClient.getQueryData(key);
  await queryClient.refetchQueries({ queryKey: key, exact: true });
  const changed = queryClient.getQueryData(key) !== before;
  if (options.reconcile === "always" || changed) indexClient().requestWorkspaceIndexReconcile(workspace);
  return changed;
}

export async function refreshFilesNow(workspace: string): Promise<void> {
  const status = useFileWatcherStatusStore.getState();
  if (status.workspacePath === workspace && status.health === "failed") status.restart?.();
  await refreshWorkspaceTree(workspace, { reconcile: "always" });
}

export function focusRefreshDue(lastRefresh: number | null, now: number, health: WatcherHealth): boolean {
  if (health === "failed") return true;
  if (health === "starting") return false;
  return lastRefresh === null || now - lastRefresh >= FOCUS_REFRESH_INTERVAL_MS;
}

export const treeOlderThanWatch = (treeDataTime: number, watchStart: number) =>
  treeDataTime > 0 && treeDataTime < watchStart;
