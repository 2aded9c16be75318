// Reading the workspace tree, with a walk of our own when the native
// command is unavailable.
import { queryOptions } from "@tanstack/react-query";
import { fs } from "../host/fs";
import { invoke } from "../host/native";
import { isOpenable } from "../shared/fileKinds";
import { logWarn } from "../shared/log";
import { joinPath, normalizePath, pathContains } from "../shared/paths";
import { queryClient, queryKeys } from "./queryClient";

export interface TreeEntry {
  name: string;
  path: string;
  isDirectory: boolean;
  mtimeMs?: number;
  children?: TreeEntry[];
}

interface WorkspaceTree {
  entries: TreeEntry[];
  toolDirs?: string[];
}

// Made on first use: a collator loads the locale's collation data, which a window showing no tree never needs.
let collator: Intl.Collator | undefined;
export const compareNames = (a: string, b: string) =>
  (collator ??= new Intl.Collator(undefined, { sensitivity: "base", numeric: true })).compare(a, b);

function sortTree(entries: TreeEntry[]): TreeEntry[] {
  return [...entries]
    .map((e) => (e.children ? { ...e, children: sortTree(e.children) } : e))
    .sort((a, b) => (a.isDirectory !== b.isDirectory ? (a.isDirectory ? -1 : 1) : compareNames(a.name, b.name)));
}

// The paths of the files in a tree, depth first; `keep` chooses among them.
export function treeFilePaths(
  entries: readonly TreeEntry[] | undefined,
  keep: (file: TreeEntry) => boolean = () => true,
): string[] {
  const out: string[] = [];
  const walk = (list: readonly TreeEntry[]) => {
    for (const e of list) {
      if (e.isDirectory) walk(e.children ?? []);
      else if (keep(e)) out.push(e.path);
    }
  };
  walk(entries ?? []);
  return out;
}

const toolDirsByRoot = new Map<string, string[]>();
export const toolDirsOf = (root: string): string[] => toolDirsByRoot.get(normalizePath(root)) ?? [];

async function walk(folder: string): Promise<TreeEntry[]> {
  const out: TreeEntry[] = [];
  for (const entry of await fs.readDir(folder)) {
    if (entry.name.startsWith(".") || entry.name === "node_modules" || entry.isSymlink) continue;
    const path = joinPath(folder, entry.name);
    if (entry.isDirectory) {
      let children: TreeEntry[] = [];
      try {
        children = await walk(path);
      } catch (error) {
        logWarn("skipping unreadable folder", path, error);
      }
      out.push({ name: entry.name, path, isDirectory: true, children });
    } else if (isOpenable(entry.name)) {
      out.push({ name: entry.name, path, isDirectory: false });
    }
  }
  return out;
}

export async function readWorkspaceTree(root: string): Promise<TreeEntry[]> {
  try {
    const tree = await invoke<WorkspaceTree>("read_workspace_tree", { root });
    toolDirsByRoot.set(normalizePath(root), tree.toolDirs ?? []);
    return sortTree(tree.entries);
  } catch {
    logWarn("read_workspace_tree unavailable, falling back to readDir walk");
  }
  try {
    return sortTree(await walk(root));
  } catch (error) {
    logWarn("readDir failed for", root, error);
    throw error;
  }
}

// The directory query of a workspace: read once, then only refreshed.
export const directoryQuery = (workspace: string) =>
  queryOptions({
    queryKey: queryKeys.directory(workspace),
    queryFn: () => readWorkspaceTree(workspace),
    enabled: workspace !== "",
    staleTime: Infinity,
  });

// Starts reading a workspace's tree as soon as the window is headed there,
// so the walk runs while the workspace's own code still loads.
export function prefetchWorkspaceTree(workspace: string): void {
  if (!workspace || queryClient.getQueryState(queryKeys.directory(workspace))) return;
  void queryClient.prefetchQuery(directoryQuery(workspace));
}

// One folder of the workspace read by the native walk (same skip rules and
// times as a whole read). No fallback walk: callers read the whole tree then.
export async function readSubtree(folder: string): Promise<{ entries: TreeEntry[]; toolDirs: string[] }> {
  const tree = await invoke<WorkspaceTree>("read_workspace_tree", { root: folder });
  return { entries: sortTree(tree.entries), toolDirs: tree.toolDirs ?? [] };
}

// After `folder` was re-read: its old tool directories give way to `found`.
export function replaceToolDirsUnder(root: string, folder: string, found: readonly string[]): void {
  const key = normalizePath(root);
  const kept = (toolDirsByRoot.get(key) ?? []).filter((d) => !pathContains(folder, d));
  toolDirsByRoot.set(key, [...kept, ...found]);
}

// Sets a file's time, copying only the branch down to it.
export function withEntryTime(entries: TreeEntry[], path: string, mtimeMs: number): TreeEntry[] {
  let changed = false;
  const visit = (list: TreeEntry[]): TreeEntry[] => {
    let touched = false;
    const next = list.map((e) => {
      if (e.path === path && !e.isDirectory) {
        if (e.mtimeMs === mtimeMs) return e;
        touched = changed = true;
        return { ...e, mtimeMs };
      }
      if (e.children && path.startsWith(e.path + "/")) {
        const kids = visit(e.children);
        if (kids !== e.children) {
          touched = true;
          return { ...e, children: kids };
        }
      }
      return e;
    });
    return touched ? next : list;
  };
  const result = visit(entries);
  return changed ? result : entries;
}

export function findEntry(entries: readonly TreeEntry[], path: string): TreeEntry | undefined {
  for (const e of entries) {
    if (e.path === path) return e;
    if (e.children && path.startsWith(e.path + "/")) {
      const found = findEntry(e.children, path);
      if (found) return found;
    }
  }
  return undefined;
}
