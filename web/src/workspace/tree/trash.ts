// Moving entries to the Trash in undoable batches.
import { invoke } from "../../host/native";
import { logWarn } from "../../shared/log";
import { lastPathSegment } from "../../shared/paths";
import { refreshAllDirectories } from "../../stores/queryClient";
import { useWorkspaceStore, type TrashItem } from "../../stores/workspace";

let timer: ReturnType<typeof setTimeout> | null = null;

const sameList = (a: readonly TrashItem[], b: readonly TrashItem[]) =>
  a.length === b.length && a.every((item, i) => item.path === b[i]!.path);

async function commit(batch: TrashItem[]): Promise<void> {
  const store = useWorkspaceStore.getState();
  if (!sameList(store.pendingTrash, batch)) return;
  const paths = batch.map((i) => i.path);
  store.setPendingTrash([]);
  store.setCommittingTrash([...store.committingTrash, ...paths]);
  await Promise.all(
    paths.map((path) => invoke("move_to_trash", { path }).catch((error) => logWarn("trash failed for", path, error))),
  );
  await refreshAllDirectories();
  const left = useWorkspaceStore.getState().committingTrash.filter((p) => !paths.includes(p));
  useWorkspaceStore.getState().setCommittingTrash(left);
}

const trashDelay = (count: number) => (count >= 5 ? 5000 : 3000);

// Queues `paths` for the Trash, committing any earlier batch at once, and
// closes their tabs without history.
export function queueTrash(paths: readonly string[]): void {
  const store = useWorkspaceStore.getState();
  const earlier = store.pendingTrash;
  if (timer) clearTimeout(timer);
  timer = null;
  if (earlier.length > 0) void commit(earlier);
  const batch = paths.map((path) => ({ path, name: lastPathSegment(path) }));
  const tabs = useWorkspaceStore.getState().openTabs;
  for (let i = tabs.length - 1; i >= 0; i--) {
    const p = tabs[i]!.filePath;
    if (paths.some((t) => p === t || p.startsWith(t + "/")))
      useWorkspaceStore.getState().closeTab(i, { recordHistory: false });
  }
  useWorkspaceStore.getState().setPendingTrash(batch);
  timer = setTimeout(() => {
    timer = null;
    void commit(batch);
  }, trashDelay(batch.length));
}

export function undoTrash(): void {
  if (timer) clearTimeout(timer);
  timer = null;
  useWorkspaceStore.getState().clearPendingTrash();
  void refreshAllDirectories();
}

// A workspace switch drops a batch that was not committed.
export function dropPendingTrash(): void {
  if (timer) clearTimeout(timer);
  timer = null;
  useWorkspaceStore.getState().clearPendingTrash();
}

export const trashToastText = (items: readonly TrashItem[]) =>
  `Moved ${items.length === 1 ? items[0]!.name : `${items.length} items`} to Trash`;

export const isHiddenByTrash = (path: string, pending: readonly TrashItem[], committing: readonly string[]) =>
  pending.some((i) => path === i.path || path.startsWith(i.path + "/")) ||
  committing.some((p) => path === p || path.startsWith(p + "/"));
