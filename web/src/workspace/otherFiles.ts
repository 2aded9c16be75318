// The "Other files" list: recent files outside every workspace.
import { displayNameOf } from "../shared/fileKinds";
import { lastPathSegment, workspaceRootOf } from "../shared/paths";

// New entries first in stored order, then the shown ones in shown order;
// the same array when nothing changed.
export function mergeStable(shown: readonly string[], stored: readonly string[]): readonly string[] {
  const storedSet = new Set(stored);
  const shownSet = new Set(shown);
  const next = [...stored.filter((p) => !shownSet.has(p)), ...shown.filter((p) => storedSet.has(p))];
  if (next.length === shown.length && next.every((p, i) => p === shown[i])) return shown;
  return next;
}

export interface OtherFileEntry {
  path: string;
  filename: string;
  displayName: string;
  parentLabel: string;
  hasDuplicateDisplayName: boolean;
  menuLabel: string;
  ariaLabel: string;
}

const parentsOf = (path: string) => path.split("/").filter(Boolean).slice(0, -1);

// The fewest trailing parent folders that no other entry of the group shares.
export function parentTail(path: string, group: readonly string[]): string {
  const parents = parentsOf(path);
  if (parents.length === 0) return "/";
  const others = group.filter((p) => p !== path).map(parentsOf);
  for (let n = 1; n <= parents.length; n++) {
    const tail = parents.slice(-n).join("/");
    if (!others.some((o) => o.slice(-n).join("/") === tail)) return tail;
  }
  return parents.join("/");
}

export function otherFileEntries(
  paths: readonly string[],
  workspaces: readonly string[],
  limit: number,
): OtherFileEntry[] {
  const outside = paths.filter((p) => workspaceRootOf(p, null, workspaces) === "").slice(0, limit);
  return outside.map((path) => {
    const filename = lastPathSegment(path);
    const displayName = displayNameOf(filename);
    const sameDisplay = outside.filter((p) => displayNameOf(lastPathSegment(p)) === displayName);
    const sameName = outside.filter((p) => lastPathSegment(p) === filename);
    const nameTail = parentTail(path, sameName);
    return {
      path,
      filename,
      displayName,
      parentLabel: parentTail(path, sameDisplay),
      hasDuplicateDisplayName: sameDisplay.length > 1,
      menuLabel: `${filename} — ${nameTail}`,
      ariaLabel: `Open ${filename} from ${nameTail}`,
    };
  });
}
