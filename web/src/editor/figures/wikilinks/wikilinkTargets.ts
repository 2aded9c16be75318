// Where a wikilink leads: a file of the workspace whose name matches the
// target's last segment (case-insensitively, Markdown extensions aside),
// else a new note next to the current one.
import type { TreeEntry } from "../../../stores/workspaceTree";

const MARKDOWN_EXT = /\.(md|markdown|mdown|mkd|txt)$/i;

export const WIKILINK_PATTERN = /\[\[([^\]|]+)(?:\|([^\]]+))?]]/g;

export interface WikilinkMatch {
  from: number;
  to: number;
  text: string;
  target: string;
  label: string;
  // Offsets within `text` of the label part.
  labelFrom: number;
  labelTo: number;
}

export function findWikilinks(text: string): WikilinkMatch[] {
  const out: WikilinkMatch[] = [];
  WIKILINK_PATTERN.lastIndex = 0;
  for (let m = WIKILINK_PATTERN.exec(text); m; m = WIKILINK_PATTERN.exec(text)) {
    const target = m[1]!.trim();
    if (!target) continue;
    const label = m[2]?.trim() || target;
    const labelFrom = m[2] !== undefined ? 2 + m[1]!.length + 1 : 2;
    const labelTo = m[0].length - 2;
    out.push({ from: m.index, to: m.index + m[0].length, text: m[0], target, label, labelFrom, labelTo });
  }
  return out;
}

const stem = (name: string) => name.replace(MARKDOWN_EXT, "").toLowerCase();

export function lastSegment(target: string): string {
  const parts = target.split("/").filter((p) => p !== "");
  return parts[parts.length - 1] ?? target;
}

export function findWikilinkFile(entries: readonly TreeEntry[], target: string): string | null {
  const wanted = stem(lastSegment(target).trim());
  const stack = [...entries];
  while (stack.length) {
    const e = stack.shift()!;
    if (e.isDirectory) stack.push(...(e.children ?? []));
    else if (stem(e.name) === wanted) return e.path;
  }
  return null;
}

// The file name a new note for `target` gets.
export function newNoteName(target: string): string {
  let name = lastSegment(target)
    .replace(/[^\p{L}\p{N} _.-]/gu, "-")
    .replace(/^\.+/, "")
    .trim();
  if (!name) name = "Untitled";
  if (!/\.[^.]+$/.test(name)) name += ".md";
  return name;
}
