// Where a wikilink leads: a file of the workspace whose name matches the
// target's last segment (case-insensitively, Markdown extensions aside),
// else a new note next to the current one.
import type { TreeEntry } from "../../../stores/workspaceTree";
import { wikilinkAt } from "./wikilinkMatch";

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

// The matches of WIKILINK_PATTERN, in one pass (wikilinkMatch.ts).
export function findWikilinks(text: string): WikilinkMatch[] {
  const out: WikilinkMatch[] = [];
  for (let at = text.indexOf("[["); at >= 0;) {
    const span = wikilinkAt(text, at);
    if (!span) {
      at = text.indexOf("[[", at + 1);
      continue;
    }
    const raw = text.slice(at + 2, span.targetEnd);
    const target = raw.trim();
    if (target) {
      const whole = text.slice(at, span.end);
      const label = span.label ? text.slice(span.label[0], span.label[1]) : undefined;
      out.push({
        from: at,
        to: span.end,
        text: whole,
        target,
        label: label?.trim() || target,
        labelFrom: label !== undefined ? 2 + raw.length + 1 : 2,
        labelTo: whole.length - 2,
      });
    }
    at = text.indexOf("[[", span.end);
  }
  return out;
}

const stem = (name: string) => name.replace(MARKDOWN_EXT, "").toLowerCase();

function lastSegment(target: string): string {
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
