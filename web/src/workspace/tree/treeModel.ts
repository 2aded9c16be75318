// Pure parts of the file tree: visible rows, drag labels, error texts.
import { lastPathSegment, parentPath } from "../../shared/paths";
import type { TreeEntry } from "../../stores/workspaceTree";

export const TREE_ROOT_ID = "__lirn-tree-root__";
export const EDGE_IDS = ["top", "right", "bottom", "left"].map((side) => `__lirn-tree-root-edge-${side}__`);

export interface VisibleRow {
  entry: TreeEntry;
  depth: number;
}

export function visibleRows(
  entries: readonly TreeEntry[],
  expanded: ReadonlySet<string>,
  hidden: (p: string) => boolean,
  depth = 0,
  out: VisibleRow[] = [],
): VisibleRow[] {
  for (const entry of entries) {
    if (hidden(entry.path)) continue;
    out.push({ entry, depth });
    if (entry.isDirectory && expanded.has(entry.path))
      visibleRows(entry.children ?? [], expanded, hidden, depth + 1, out);
  }
  return out;
}

export function errorMessage(error: unknown): string {
  if (typeof error === "string") return error || "Unknown error";
  if (error && typeof error === "object") {
    const e = error as Record<string, unknown>;
    for (const key of ["message", "reason", "code"]) if (typeof e[key] === "string" && e[key]) return e[key] as string;
    try {
      return JSON.stringify(error);
    } catch {
      return "Unknown error";
    }
  }
  return "Unknown error";
}

// Label that follows the pointer while dragging.
export function dragLabel(
  paths: readonly string[],
  target: string | null,
  workspace: string,
  workspaceName: string,
): string {
  const what = paths.length === 1 ? lastPathSegment(paths[0]!) : `${paths.length} items`;
  if (target === null) return `${what}  Release to cancel`;
  const folder = target === workspace ? workspaceName : lastPathSegment(target);
  const valid = paths.every((p) => p !== target && !target.startsWith(p + "/"));
  if (!valid) return `${what}  Release to cancel`;
  if (paths.every((p) => parentPath(p) === target)) return `${what}  Already in “${folder}”`;
  return `${what}  Move into “${folder}”`;
}

// A drag this close to the tree's top or bottom scrolls it, faster nearer the edge.
export const AUTO_SCROLL_EDGE_PX = 56;
// The fastest scroll, at the edge itself, in pixels a frame.
const AUTO_SCROLL_MAX_PX = 16;
export const autoScrollStep = (distance: number) =>
  Math.max(1, Math.round(((AUTO_SCROLL_EDGE_PX - distance) / AUTO_SCROLL_EDGE_PX) ** 2 * AUTO_SCROLL_MAX_PX));
