// Watching the shown workspace and the open files outside it.
import { useEffect } from "react";
import { queryClient, queryKeys } from "../../stores/queryClient";
import { useFileWatcherStatusStore } from "../../stores/fileWatcherStatus";
import { useWorkspaceStore } from "../../stores/workspace";
import { normalizePath, pathContains } from "../../shared/paths";
import { dispatchBatch } from "./dispatch";
import { workspaceIgnorePath } from "./ignore";
import { focusRefreshDue, refreshWorkspaceTree, treeOlderThanWatch } from "./refresh";
import { toolDirsOf } from "../../stores/workspaceTree";
import { createFileWatcher, type FileWatcher } from "./watcher";

declare global {
  interface Window {
    __lirnWatchIdle?: () => boolean;
  }
}

export function useWorkspaceWatcher(workspace: string): void {
  useEffect(() => {
    if (!workspace) return;
    const status = useFileWatcherStatusStore.getState();
    const watchStart = Date.now();
    let lastRefresh: number | null = null;
    let watcher: FileWatcher | null = null;
    const restart = () => watcher?.restart();
    status.set(workspace, "starting", restart);
    watcher = createFileWatcher(workspace, {
      recursive: true,
      ignorePath: workspaceIgnorePath(workspace, () => toolDirsOf(workspace)),
      onStatus: (health) => {
        useFileWatcherStatusStore.getState().set(workspace, health, restart);
        if (health !== "watching") return;
        const dataTime = queryClient.getQueryState(queryKeys.directory(workspace))?.dataUpdatedAt ?? 0;
        if (treeOlderThanWatch(dataTime, watchStart)) void refreshWorkspaceTree(workspace, { reconcile: "if-changed" });
      },
    });
    let dispatching = 0;
    const unsubscribe = watcher.subscribe((batch) => {
      dispatching++;
      void dispatchBatch(batch, workspace).finally(() => dispatching--);
    });
    // Under automation only: the whole-program tests count what a change did
    // once the watch runs and nothing it started (a batch, a tree read) is
    // under way, where a sleep would only guess how long a loaded machine takes.
    const idle = () =>
      useFileWatcherStatusStore.getState().workspacePath === workspace &&
      useFileWatcherStatusStore.getState().health === "watching" &&
      dispatching === 0 &&
      queryClient.isFetching({ queryKey: queryKeys.directory(workspace), exact: true }) === 0;
    if (navigator.webdriver) window.__lirnWatchIdle = idle;
    const onFocus = () => {
      const now = Date.now();
      const s = useFileWatcherStatusStore.getState();
      if (!focusRefreshDue(lastRefresh, now, s.health)) return;
      lastRefresh = now;
      if (s.health === "failed") watcher?.restart();
      void refreshWorkspaceTree(workspace, { reconcile: "if-changed" });
    };
    window.addEventListener("focus", onFocus);
    return () => {
      window.removeEventListener("focus", onFocus);
      unsubscribe();
      watcher?.destroy();
      useFileWatcherStatusStore.getState().clear(workspace);
      if (window.__lirnWatchIdle === idle) delete window.__lirnWatchIdle;
    };
  }, [workspace]);
}

// One non-recursive watcher per open file outside the workspace.
export function useOpenFileWatchers(workspace: string): void {
  const tabs = useWorkspaceStore((s) => s.openTabs);
  const outside = tabs
    .map((t) => t.filePath)
    .filter((p) => !p.startsWith("lirn-bridge://") && !(workspace && pathContains(workspace, p)));
  const key = [...new Set(outside.map(normalizePath))].sort().join("\n");
  useEffect(() => {
    const seen = new Map<string, string>();
    for (const p of outside) if (!seen.has(normalizePath(p))) seen.set(normalizePath(p), p);
    const watchers = [...seen.values()].map((path) => {
      const w = createFileWatcher(path, { recursive: false });
      const off = w.subscribe((batch) => void dispatchBatch(batch, null));
      return () => {
        off();
        w.destroy();
      };
    });
    return () => watchers.forEach((stop) => stop());
    // keyed by the set of watched files
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
}
