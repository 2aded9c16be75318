// Where a drag would drop: an edge, else the deepest folder under the
// pointer, else the workspace folder.
import { pointerWithin, type CollisionDetection } from "@dnd-kit/core";
import { EDGE_IDS, TREE_ROOT_ID } from "./treeModel";

export const treeCollision: CollisionDetection = (args) => {
  const hits = pointerWithin(args);
  const edge = hits.find((h) => EDGE_IDS.includes(String(h.id)));
  if (edge) return [edge];
  const folders = hits
    .filter((h) => String(h.id) !== TREE_ROOT_ID)
    .sort((a, b) => String(b.id).length - String(a.id).length);
  if (folders.length) return [folders[0]!];
  return hits.filter((h) => String(h.id) === TREE_ROOT_ID);
};

// The folder a drop zone stands for.
export function dropFolder(id: string | number | undefined, workspace: string): string | null {
  if (id === undefined) return null;
  const s = String(id);
  return s === TREE_ROOT_ID || EDGE_IDS.includes(s) ? workspace : s;
}

// No entry moves into itself or into a folder inside it.
export const canDropInto = (paths: readonly string[], target: string) =>
  paths.every((p) => p !== target && !target.startsWith(p + "/"));
