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

// The matches of WIKILINK_PATTERN, found in one pass: the pattern itself
// reads on from every "[[" to the next "]" or "|", which over a long run of
// brackets is quadratic (seconds for a line of fifty thousand).
export function findWikilinks(text: string): WikilinkMatch[] {
  const out: WikilinkMatch[] = [];
  const bracket = seeker(text, "]");
  const pipe = seeker(text, "|");
  for (let at = text.indexOf("[["); at >= 0;) {
    const from = at + 2;
    const stop = Math.min(bracket(from), pipe(from));
    let end = -1;
    let label: string | undefined;
    if (stop > from && text.charCodeAt(stop) === 93 && text.charCodeAt(stop + 1) === 93) end = stop + 2;
    else if (stop > from && text.charCodeAt(stop) === 124) {
      const close = bracket(stop + 1);
      if (close > stop + 1 && text.charCodeAt(close + 1) === 93) {
        end = close + 2;
        label = text.slice(stop + 1, close);
      }
    }
    // No match here, nor from any "[[" before the stop: each would end at it.
    if (end < 0) {
      at = text.indexOf("[[", Math.max(at + 1, stop));
      continue;
    }
    const raw = text.slice(from, stop);
    const target = raw.trim();
    if (target) {
      const whole = text.slice(at, end);
      out.push({
        from: at,
        to: end,
        text: whole,
        target,
        label: label?.trim() || target,
        labelFrom: label !== undefined ? 2 + raw.length + 1 : 2,
        labelTo: whole.length - 2,
      });
    }
    at = text.indexOf("[[", end);
  }
  return out;
}

// The next `char` at or after a position (the text's length when none),
// for positions that never go back: each search starts where the last ended.
function seeker(text: string, char: string): (from: number) => number {
  let found = -1;
  return (from) => {
    if (found < from) {
      found = text.indexOf(char, from);
      if (found < 0) found = text.length;
    }
    return found;
  };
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
