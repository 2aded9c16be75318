// What a batch of file changes does to the tree, the open documents and the index.
import { isOpenable } from "../../shared/fileKinds";
import { countPerf } from "../../shared/perf";
import { findMatchingPath } from "../../shared/paths";
import { queryClient, queryKeys } from "../../stores/queryClient";
import { applyExternalChange, defaultExternalChangeOps } from "../../documents/externalChangeRule";
import { queueFileWrite } from "../../documents/writeQueue";
import { useWorkspaceStore } from "../../stores/workspace";
import { indexClient } from "../indexClient";
import { refreshTreeFolders } from "./subtree";
import { findEntry, withEntryTime, type TreeEntry } from "../../stores/workspaceTree";
import type { WatcherBatch } from "./watcher";

function patchTreeTime(workspace: string, path: string, mtimeMs: number): void {
  const key = queryKeys.directory(workspace);
  const tree = queryClient.getQueryData<TreeEntry[]>(key);
  if (!tree) return;
  const next = withEntryTime(tree, path, mtimeMs);
  if (next !== tree) queryClient.setQueryData(key, next);
}

export async function dispatchBatch(
  batch: WatcherBatch,
  workspace: string | null,
  now: () => number = Date.now,
): Promise<void> {
  const structural = batch.structural ?? batch.type !== "modify";
  countPerf("watcherBatches");
  if (structural) countPerf("watcherStructuralBatches");
  let treeRefresh: Promise<unknown> = Promise.resolve();
  if (structural && workspace) {
    treeRefresh = refreshTreeFolders(workspace, batch.paths);
    indexClient().requestWorkspaceIndexReconcile(workspace);
  }
  const tabs = useWorkspaceStore.getState().openTabs.map((t) => t.filePath);
  const unknownFiles: string[] = [];
  await Promise.all(
    batch.paths.map(async (path) => {
      let cachedPath: string | undefined =
        queryClient.getQueryData(queryKeys.file(path)) !== undefined ? path : undefined;
      if (cachedPath === undefined) {
        const tab = findMatchingPath(path, tabs);
        if (tab !== undefined && queryClient.getQueryData(queryKeys.file(tab)) !== undefined) cachedPath = tab;
      }
      if (cachedPath === undefined) {
        if (!workspace || !isOpenable(path)) return;
        void queryClient.invalidateQueries({ queryKey: queryKeys.file(path), exact: true });
        if (batch.pathKinds[path] === "content") {
          // A file saved into place under a new name (a hidden sibling renamed
          // onto it) reads as content; the tree must still learn of it.
          const tree = queryClient.getQueryData<TreeEntry[]>(queryKeys.directory(workspace));
          if (tree && !findEntry(tree, path)) unknownFiles.push(path);
          patchTreeTime(workspace, path, now());
          indexClient().upsertWorkspaceIndexPath(workspace, path);
        }
        return;
      }
      const ops = defaultExternalChangeOps(() => useWorkspaceStore.getState().openTabs.map((t) => t.filePath));
      if (workspace) {
        // The index reads the file itself, off the window's thread: a large
        // note's text sent over the IPC held up the saves behind it.
        ops.onDocumentContentSeen = (seenPath) => {
          patchTreeTime(workspace, seenPath, now());
          indexClient().upsertWorkspaceIndexPath(workspace, seenPath);
        };
      }
      // Behind the path's writes: a save whose new baseline is not stored yet
      // must not look like someone else's change.
      const target = cachedPath;
      await queueFileWrite(target, () => applyExternalChange(target, ops));
    }),
  );
  if (unknownFiles.length > 0 && !structural && workspace) {
    treeRefresh = refreshTreeFolders(workspace, unknownFiles);
    indexClient().requestWorkspaceIndexReconcile(workspace);
  }
  await treeRefresh;
}
