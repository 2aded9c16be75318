// File operations started from the tree. None of them replaces an existing
// entry: renames and moves are refused when the target exists, and a new
// file is created exclusively.
import { fs } from "../../host/fs";
import { invoke } from "../../host/native";
import { logWarn, warnOnFailure } from "../../shared/log";
import { joinPath, lastPathSegment, parentPath, renamedPath } from "../../shared/paths";
import { showBanner } from "../../stores/banner";
import { queryClient, queryKeys, refreshAllDirectories } from "../../stores/queryClient";
import { renameRecentFiles } from "../../stores/recentFiles";
import { useWorkspaceStore } from "../../stores/workspace";
import { carryPendingEdits, clearSaveFailure, flushPendingSave, renameBaseline } from "../../documents/fileMoves";
import { findEntry, type TreeEntry } from "../../stores/workspaceTree";
import { invalidNameReason, nextFolderName, nextUntitledName } from "./naming";

const errorText = (e: unknown) => (typeof e === "string" ? e : e instanceof Error ? e.message : JSON.stringify(e));
const looksLikeExists = (e: unknown) => /exist/i.test(errorText(e));

function refuseExisting(name: string, what: "rename" | "move") {
  showBanner(what === "rename" ? "Couldn't rename" : "Couldn't move", `“${name}” already exists in this folder.`, {
    tone: "error",
  });
}

// Moves everything that follows a path: tabs, cached text, baseline, failures.
function afterMove(oldPath: string, newPath: string): void {
  useWorkspaceStore.getState().renamePathPrefix(oldPath, newPath);
  renameRecentFiles(oldPath, newPath);
  for (const query of queryClient.getQueryCache().findAll({ queryKey: ["file"] })) {
    const path = query.queryKey[1];
    if (typeof path !== "string") continue;
    const moved = renamedPath(path, oldPath, newPath);
    if (moved === path) continue;
    queryClient.setQueryData(queryKeys.file(moved), query.state.data);
    queryClient.removeQueries({ queryKey: queryKeys.file(path), exact: true });
    renameBaseline(path, moved);
    clearSaveFailure(path);
  }
  renameBaseline(oldPath, newPath);
  clearSaveFailure(oldPath);
}

const openPathsUnder = (path: string) =>
  useWorkspaceStore
    .getState()
    .openTabs.map((t) => t.filePath)
    .filter((p) => p === path || p.startsWith(path + "/"));

// Renames or moves one entry to `target`; false when refused or failed.
async function moveEntry(oldPath: string, target: string, what: "rename" | "move"): Promise<boolean> {
  const logPrefix = what === "rename" ? "rename failed" : "tree move failed:";
  for (const p of openPathsUnder(oldPath)) await flushPendingSave(p);
  try {
    // A case-only rename names the same file where names fold case; the
    // native no-replace rename decides there.
    const caseOnly = target.toLowerCase() === oldPath.toLowerCase();
    if (!caseOnly && (await fs.exists(target))) {
      refuseExisting(lastPathSegment(target), what);
      return false;
    }
    await fs.rename(oldPath, target);
  } catch (error) {
    if (looksLikeExists(error)) refuseExisting(lastPathSegment(target), what);
    logWarn(logPrefix, error);
    return false;
  }
  // Typing went on while the rename ran: that text follows the file, or a
  // late save would bring the old name back and the new file would lack it.
  // The tabs move right after, with no input handled in between.
  await carryPendingEdits(oldPath, target);
  afterMove(oldPath, target);
  return true;
}

export async function renameEntry(oldPath: string, newName: string): Promise<boolean> {
  const reason = invalidNameReason(newName);
  if (reason) {
    showBanner("Couldn't rename", reason, { tone: "error" });
    return false;
  }
  const ok = await moveEntry(oldPath, joinPath(parentPath(oldPath), newName), "rename");
  useWorkspaceStore.getState().cancelRename();
  await refreshAllDirectories();
  return ok;
}

async function namesIn(folder: string, tree: readonly TreeEntry[] | undefined, root: string): Promise<string[]> {
  const fromTree = folder === root ? (tree ?? []) : (findEntry(tree ?? [], folder)?.children ?? []);
  const names = fromTree.map((e) => e.name);
  try {
    names.push(...(await fs.readDir(folder)).map((e) => e.name));
  } catch {
    // the cached tree is all we know
  }
  return names;
}

const MAX_CREATE_ATTEMPTS = 50;

export async function createUntitledFile(workspace: string, folder: string): Promise<string | null> {
  const tree = queryClient.getQueryData<TreeEntry[]>(queryKeys.directory(workspace));
  const taken = await namesIn(folder, tree, workspace);
  for (let attempt = 0; attempt < MAX_CREATE_ATTEMPTS; attempt++) {
    const path = joinPath(folder, nextUntitledName(taken));
    try {
      await fs.createTextFile(path, "");
    } catch (error) {
      if (looksLikeExists(error)) {
        taken.push(lastPathSegment(path));
        continue;
      }
      logWarn("creating a file failed", error);
      showBanner("Action unavailable", errorText(error), { tone: "error" });
      return null;
    }
    await refreshAllDirectories();
    const store = useWorkspaceStore.getState();
    store.openFile(path, workspace);
    store.startRename(path);
    return path;
  }
  return null;
}

export async function createFolder(workspace: string, folder: string, focus = false): Promise<string | null> {
  const tree = queryClient.getQueryData<TreeEntry[]>(queryKeys.directory(workspace));
  const taken = await namesIn(folder, tree, workspace);
  for (let attempt = 0; attempt < MAX_CREATE_ATTEMPTS; attempt++) {
    const path = joinPath(folder, nextFolderName(taken));
    try {
      await fs.mkdir(path, false);
    } catch (error) {
      if (looksLikeExists(error)) {
        taken.push(lastPathSegment(path));
        continue;
      }
      logWarn("creating a folder failed", error);
      showBanner("Action unavailable", errorText(error), { tone: "error" });
      return null;
    }
    await refreshAllDirectories();
    const store = useWorkspaceStore.getState();
    if (folder !== workspace) store.expandAncestors([folder]);
    store.startRename(path);
    if (focus) store.setSidebarFocus(path);
    return path;
  }
  return null;
}

export type MoveSkip = "self" | "same-parent" | "descendant";

export function moveSkipReason(path: string, target: string): MoveSkip | null {
  if (path === target) return "self";
  if (parentPath(path) === target) return "same-parent";
  if (target.startsWith(path + "/")) return "descendant";
  return null;
}

// A move of an open file is treated like a rename: its pending save goes to
// the old path first, and its cache and baseline follow it.
export async function moveEntries(paths: readonly string[], target: string): Promise<void> {
  await Promise.all(
    paths.map(async (path) => {
      if (moveSkipReason(path, target)) return;
      const dest = joinPath(target, lastPathSegment(path));
      const ok = await moveEntry(path, dest, "move");
      if (!ok) return;
      const store = useWorkspaceStore.getState();
      store.expandAncestors([target]);
      if (store.sidebarFocusedPath === dest) store.setSidebarFocus(null);
    }),
  );
  await refreshAllDirectories();
}

export async function revealInFileManager(path: string): Promise<void> {
  await invoke("reveal_in_finder", { path }).catch(warnOnFailure("show in file manager"));
}
