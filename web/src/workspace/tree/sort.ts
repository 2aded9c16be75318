import type { SortOrder } from "../../stores/treeSort";
import { compareNames, type TreeEntry } from "../../stores/workspaceTree";

export type HeldTimes = ReadonlyMap<string, number>;

// A file's time is its held time, else its own; a folder's is the newest of
// its direct children's, bottom-up.
function timeOf(entry: TreeEntry, held: HeldTimes, folderTimes: Map<string, number | undefined>): number | undefined {
  if (!entry.isDirectory) return held.get(entry.path) ?? entry.mtimeMs;
  if (folderTimes.has(entry.path)) return folderTimes.get(entry.path);
  let newest: number | undefined;
  for (const child of entry.children ?? []) {
    const t = timeOf(child, held, folderTimes);
    if (t !== undefined && (newest === undefined || t > newest)) newest = t;
  }
  folderTimes.set(entry.path, newest);
  return newest;
}

export function sortEntries(entries: TreeEntry[], order: SortOrder, held: HeldTimes = new Map()): TreeEntry[] {
  const folderTimes = new Map<string, number | undefined>();
  const byName = (a: TreeEntry, b: TreeEntry) => compareNames(a.name, b.name);
  const compare = (a: TreeEntry, b: TreeEntry): number => {
    if (a.isDirectory !== b.isDirectory) return a.isDirectory ? -1 : 1;
    if (order === "name-asc") return byName(a, b);
    if (order === "name-desc") return -byName(a, b);
    const ta = timeOf(a, held, folderTimes);
    const tb = timeOf(b, held, folderTimes);
    if (ta === undefined && tb === undefined) return byName(a, b);
    if (ta === undefined) return 1;
    if (tb === undefined) return -1;
    if (ta === tb) return byName(a, b);
    return order === "modified-desc" ? tb - ta : ta - tb;
  };
  const visit = (list: TreeEntry[]): TreeEntry[] => {
    let changed = false;
    const mapped = list.map((e) => {
      if (!e.children) return e;
      const kids = visit(e.children);
      if (kids === e.children) return e;
      changed = true;
      return { ...e, children: kids };
    });
    // The tree comes sorted by name: most lists are already in order.
    let ordered = true;
    for (let i = 1; ordered && i < mapped.length; i++) ordered = compare(mapped[i - 1]!, mapped[i]!) <= 0;
    if (ordered) return changed ? mapped : list;
    return [...mapped].sort(compare);
  };
  return visit(entries);
}

// Snapshot of every file's time, for a "Last edited" order that holds still.
export function snapshotTimes(entries: readonly TreeEntry[], out = new Map<string, number>()): Map<string, number> {
  for (const e of entries) {
    if (e.isDirectory) snapshotTimes(e.children ?? [], out);
    else if (e.mtimeMs !== undefined) out.set(e.path, e.mtimeMs);
  }
  return out;
}
