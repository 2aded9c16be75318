// Refreshing the cached tree after a watcher batch by re-reading only the
// folders the batch touched, and splicing them in.
import { logWarn } from "../../shared/log";
import { lastPathSegment, parentPath, pathContains, trimTrailingSlashes } from "../../shared/paths";
import { queryClient, queryKeys } from "../../stores/queryClient";
import { findEntry, readSubtree, replaceToolDirsUnder, type TreeEntry } from "../../stores/workspaceTree";

// Past this many separate folders one whole read is cheaper than the calls.
export const MAX_SUBTREE_READS = 16;

// Files whose arrival turns their folder into a tool directory: the folder's
// own listing (in its parent) changes, so the parent is what must be read.
const TOOL_MARKERS = new Set(["pyvenv.cfg", "CACHEDIR.TAG"]);

// The outermost folders to re-read for `paths`, or null when only a whole
// read gives the right tree.
export function foldersToReread(
  paths: readonly string[],
  workspace: string,
  tree: readonly TreeEntry[],
): string[] | null {
  const root = trimTrailingSlashes(workspace);
  if (root === "" || root === "/") return null;
  const dirs = folderPaths(tree);
  const folderIn = (path: string) => dirs.has(path);
  const touched = new Set<string>();
  // A folder the cached tree lacks (new, or gone with its parent) is read
  // through its nearest ancestor the tree has; the root means a whole read.
  const add = (folder: string): boolean => {
    let f = folder;
    while (f !== root && pathContains(root, f) && !folderIn(f)) f = parentPath(f);
    if (f === root || !pathContains(root, f)) return false;
    touched.add(f);
    return true;
  };
  for (const path of paths) {
    if (path === root || !pathContains(root, path)) return null;
    let folder = parentPath(path);
    if (TOOL_MARKERS.has(lastPathSegment(path))) folder = parentPath(folder);
    if (!add(folder)) return null;
    if (folderIn(path) && !add(path)) return null;
  }
  const sorted = [...touched].sort((a, b) => a.length - b.length);
  const outer: string[] = [];
  for (const f of sorted) if (!outer.some((o) => pathContains(o, f))) outer.push(f);
  return outer.length > MAX_SUBTREE_READS ? null : outer;
}

function folderPaths(tree: readonly TreeEntry[]): Set<string> {
  const out = new Set<string>();
  const visit = (list: readonly TreeEntry[]) => {
    for (const e of list) {
      if (!e.isDirectory) continue;
      out.add(e.path);
      if (e.children) visit(e.children);
    }
  };
  visit(tree);
  return out;
}

function sameEntry(a: TreeEntry, b: TreeEntry): boolean {
  return (
    a.name === b.name &&
    a.path === b.path &&
    a.isDirectory === b.isDirectory &&
    a.mtimeMs === b.mtimeMs &&
    a.children === b.children
  );
}

// `next` with every entry equal to one of `old` replaced by that one, and
// `old` itself when the lists are equal.
function reuseEqual(old: readonly TreeEntry[] | undefined, next: TreeEntry[]): TreeEntry[] {
  const byPath = new Map((old ?? []).map((e) => [e.path, e]));
  const out = next.map((e) => {
    const prev = byPath.get(e.path);
    if (!prev) return e;
    const children = e.children ? reuseEqual(prev.children, e.children) : e.children;
    const candidate = children === e.children ? e : { ...e, children };
    return sameEntry(prev, candidate) ? prev : candidate;
  });
  if (old && old.length === out.length && out.every((e, i) => e === old[i])) return old as TreeEntry[];
  return out;
}

// The tree with the children of each folder in `lists` replaced, copying only
// the branches from the root down to them. Unchanged folders keep their
// objects; a tree with nothing changed is returned as it was.
function spliceSubtrees(tree: TreeEntry[], lists: ReadonlyMap<string, TreeEntry[]>): TreeEntry[] {
  const folders = [...lists.keys()];
  const visit = (list: TreeEntry[]): TreeEntry[] => {
    let touched = false;
    const next = list.map((e) => {
      if (!e.isDirectory || !e.children) return e;
      const own = lists.get(e.path);
      let kids: TreeEntry[];
      if (own) kids = reuseEqual(e.children, own);
      else if (folders.some((f) => f.startsWith(e.path + "/"))) kids = visit(e.children);
      else return e;
      if (kids === e.children) return e;
      touched = true;
      return { ...e, children: kids };
    });
    return touched ? next : list;
  };
  return visit(tree);
}

export type SubtreeRefresh = "spliced" | "unchanged" | "whole";

// One refresh at a time per workspace: a slower read of a folder must not
// land after a newer one of the same folder.
const queues = new Map<string, Promise<unknown>>();

// Re-reads the folders `paths` touched and splices them into the cached tree
// of `workspace`; falls back to invalidating the whole tree when that cannot
// give the same result as a whole read.
export function refreshTreeFolders(workspace: string, paths: readonly string[]): Promise<SubtreeRefresh> {
  const run = (queues.get(workspace) ?? Promise.resolve())
    .then(() => refreshNow(workspace, paths))
    .catch((error: unknown): SubtreeRefresh => {
      logWarn("tree refresh failed, reading the whole tree", error);
      void queryClient.invalidateQueries({ queryKey: queryKeys.directory(workspace), exact: true });
      return "whole";
    });
  queues.set(workspace, run);
  void run.then(() => {
    if (queues.get(workspace) === run) queues.delete(workspace);
  });
  return run;
}

async function refreshNow(workspace: string, paths: readonly string[]): Promise<SubtreeRefresh> {
  const key = queryKeys.directory(workspace);
  const whole = (): SubtreeRefresh => {
    void queryClient.invalidateQueries({ queryKey: key, exact: true });
    return "whole";
  };
  // A whole read under way may have passed these folders already; the
  // invalidation restarts it.
  const fetching = () => queryClient.getQueryState(key)?.fetchStatus === "fetching";
  const tree = queryClient.getQueryData<TreeEntry[]>(key);
  if (!tree || fetching()) return whole();
  const folders = foldersToReread(paths, workspace, tree);
  if (!folders) return whole();
  let reads: { folder: string; entries: TreeEntry[]; toolDirs: string[] }[];
  try {
    reads = await Promise.all(folders.map(async (folder) => ({ folder, ...(await readSubtree(folder)) })));
  } catch (error) {
    logWarn("folder re-read failed, reading the whole tree", error);
    return whole();
  }
  // A whole read may have landed meanwhile: splice into what the cache holds
  // now, and read whole if the folders went from it.
  const current = queryClient.getQueryData<TreeEntry[]>(key);
  if (!current || fetching() || reads.some((r) => findEntry(current, r.folder)?.isDirectory !== true)) return whole();
  for (const r of reads) replaceToolDirsUnder(workspace, r.folder, r.toolDirs);
  const next = spliceSubtrees(current, new Map(reads.map((r) => [r.folder, r.entries])));
  if (next === current) return "unchanged";
  queryClient.setQueryData(key, next);
  return "spliced";
}
