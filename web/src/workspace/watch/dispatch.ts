// What a batch of file changes does to the tree, the open documents and the index.
import { fs } from "../../host/fs";
import { isOpenable } from "../../shared/fileKinds";
import { countPerf } from "../../shared/perf";
import { findMatchingPath } from "../../shared/paths";
import { queryClient, queryKeys } from "../../stores/queryClient";
import { useExternalChangeStore } from "../../stores/externalChanges";
import { useWorkspaceStore } from "../../stores/workspace";
import { indexClient } from "../indexClient";
import { withEntryTime, type TreeEntry } from "./tree";
import type { WatcherBatch } from "./watcher";

// The document feature installs the real external-change rule (baselines,
// conflicts). Until then a changed file's cached text is replaced.
export type ExternalChangeRule = (path: string, diskText: string) => void;
let externalChangeRule: ExternalChangeRule = (path, diskText) => {
  if (queryClient.getQueryData(queryKeys.file(path)) === diskText) return;
  queryClient.setQueryData(queryKeys.file(path), diskText);
  const s = useWorkspaceStore.getState();
  if (s.openTabs[s.activeTabIndex]?.filePath !== path) useExternalChangeStore.getState().mark(path);
};
export function setExternalChangeRule(rule: ExternalChangeRule): void {
  externalChangeRule = rule;
}

export function patchTreeTime(workspace: string, path: string, mtimeMs: number): void {
  const key = queryKeys.directory(workspace);
  const tree = queryClient.getQueryData<TreeEntry[]>(key);
  if (!tree) return;
  const next = withEntryTime(tree, path, mtimeMs);
  if (next !== tree) queryClient.setQueryData(key, next);
}

export async function dispatchBatch(batch: WatcherBatch, workspace: string | null, now: () => number = Date.now): Promise<void> {
  const structural = batch.structural ?? batch.type !== "modify";
  countPerf("watcherBatches");
  if (structural) countPerf("watcherStructuralBatches");
  if (structural && workspace) {
    void queryClient.invalidateQueries({ queryKey: queryKeys.directory(workspace), exact: true });
    indexClient().requestWorkspaceIndexReconcile(workspace);
  }
  const tabs = useWorkspaceStore.getState().openTabs.map((t) => t.filePath);
  await Promise.all(
    batch.paths.map(async (path) => {
      let cachedPath: string | undefined = queryClient.getQueryData(queryKeys.file(path)) !== undefined ? path : undefined;
      if (cachedPath === undefined) {
        const tab = findMatchingPath(path, tabs);
        if (tab !== undefined && queryClient.getQueryData(queryKeys.file(tab)) !== undefined) cachedPath = tab;
      }
      if (cachedPath === undefined) {
        if (!workspace || !isOpenable(path)) return;
        void queryClient.invalidateQueries({ queryKey: queryKeys.file(path), exact: true });
        if (batch.pathKinds[path] === "content") {
          patchTreeTime(workspace, path, now());
          indexClient().upsertWorkspaceIndexPath(workspace, path);
        }
        return;
      }
      let text: string;
      try {
        text = await fs.readTextFile(cachedPath);
      } catch {
        return; // gone or unreadable: the tree refresh shows it
      }
      externalChangeRule(cachedPath, text);
      if (workspace) {
        patchTreeTime(workspace, cachedPath, now());
        indexClient().upsertWorkspaceIndexPath(workspace, cachedPath, text);
      }
    }),
  );
}
