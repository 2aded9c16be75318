// Which notes the wikilink picker lists for a query, ranked like going to a
// file in the command palette.
import { matchScore } from "../../shared/matchScore";
import { commonFolder, lastPathSegment, normalizePath, parentPath, relativeTo } from "../../shared/paths";

const PICKER_LIMIT = 40;

export interface PickerNote {
  path: string;
  name: string;
  // The folder, shown only when another result has the same name.
  folder: string | null;
}

function unique(paths: readonly string[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const p of paths) {
    const k = normalizePath(p);
    if (!seen.has(k)) {
      seen.add(k);
      out.push(p);
    }
  }
  return out;
}

export function rankWikilinkNotes(
  query: string,
  treeFiles: readonly string[],
  recent: readonly string[],
): PickerNote[] {
  const q = query.trim();
  let paths: string[];
  if (q === "") paths = unique(recent).slice(0, PICKER_LIMIT);
  else {
    const rank = new Map<string, number>();
    recent.slice(0, 10).forEach((p, i) => {
      const k = normalizePath(p);
      if (!rank.has(k)) rank.set(k, i);
    });
    paths = unique([...treeFiles, ...recent])
      .map((path, i) => {
        let s = Math.max(matchScore(lastPathSegment(path), q), matchScore(parentPath(path), q) / 2);
        const r = rank.get(normalizePath(path));
        if (s > 0 && r !== undefined) s += 20 - 2 * r;
        return { path, i, s };
      })
      .filter((x) => x.s > 0)
      .sort((a, b) => b.s - a.s || a.i - b.i)
      .slice(0, PICKER_LIMIT)
      .map((x) => x.path);
  }
  const base = commonFolder(treeFiles);
  const counts = new Map<string, number>();
  for (const p of paths) counts.set(lastPathSegment(p), (counts.get(lastPathSegment(p)) ?? 0) + 1);
  return paths.map((path) => {
    const name = lastPathSegment(path);
    const parent = parentPath(path);
    const folder =
      (counts.get(name) ?? 0) > 1 ? (parent === base ? lastPathSegment(base) : relativeTo(base || "/", parent)) : null;
    return { path, name, folder };
  });
}
