// A pasted list that would run into the list beside the insertion point takes
// the other marker, so it stays a list of its own.
import type { EditorState } from "@codemirror/state";
import { listItemShape } from "../lineShape";

const ITEM = /^( {0,3})([-+*]|\d{1,9}[.)])([ \t]+)/;
const blank = (s: string) => /^[ \t]*$/.test(s);

/** The marker character of a list line: "-", "*", "+", "." or ")". */
function markerOf(line: string): string | null {
  const m = ITEM.exec(line);
  if (!m) return null;
  const b = m[2]!;
  return /\d/.test(b) ? b.slice(-1) : b;
}

const OTHER: Record<string, string> = { "-": "*", "*": "-", "+": "-", ".": ")", ")": "." };

/** Rewrites the top-level items of the list spanning `lines` (from `start`, moving by `step`) with the other marker. */
function switchList(lines: string[], start: number, step: 1 | -1, marker: string): void {
  const swap = OTHER[marker]!;
  for (let i = start; i >= 0 && i < lines.length; i += step) {
    const line = lines[i]!;
    if (blank(line)) continue;
    const m = ITEM.exec(line);
    if (m && m[1] === "") {
      if (markerOf(line) !== marker) return;
      const b = m[2]!;
      lines[i] = (/\d/.test(b) ? b.slice(0, -1) + swap : swap) + line.slice(b.length);
      continue;
    }
    // Indented lines belong to the items; anything else ends the list.
    if (!/^[ \t]/.test(line)) return;
  }
}

/** The marker of the list item on the nearest non-blank line from `lineNo` going by `step`, at the top level. */
function neighbourMarker(state: EditorState, lineNo: number, step: 1 | -1): string | null {
  for (let n = lineNo; n >= 1 && n <= state.doc.lines; n += step) {
    const text = state.doc.line(n).text;
    if (blank(text)) continue;
    const shape = listItemShape(text);
    if (!shape || shape.quotes || shape.indent) {
      // Going up, a continuation line of an item still belongs to its list.
      if (step === -1 && /^[ \t]+\S/.test(text)) continue;
      return null;
    }
    return shape.number !== null ? shape.delimiter : shape.bullet;
  }
  return null;
}

/** `markdown` with its leading and trailing lists switched where they match the list beside `from`..`to`. */
export function switchPastedListMarkers(state: EditorState, from: number, to: number, markdown: string): string {
  const here = state.doc.lineAt(from);
  if (listItemShape(here.text) || !blank(here.text.slice(0, from - here.from))) return markdown;
  const lines = markdown.split("\n");
  const first = lines.findIndex((l) => !blank(l));
  if (first < 0) return markdown;
  let last = lines.length - 1;
  while (blank(lines[last]!)) last--;
  const above = neighbourMarker(state, here.number - 1, -1);
  const belowLine = state.doc.lineAt(to).number + 1;
  const below = neighbourMarker(state, belowLine, 1);
  if (above && markerOf(lines[first]!) === above && ITEM.exec(lines[first]!)?.[1] === "")
    switchList(lines, first, 1, above);
  if (below) {
    // The last top-level item of the pasted text.
    let i = last;
    while (i >= 0 && !(ITEM.exec(lines[i]!)?.[1] === "")) {
      if (!/^[ \t]/.test(lines[i]!) && !blank(lines[i]!)) {
        i = -1;
        break;
      }
      i--;
    }
    if (i >= 0 && markerOf(lines[i]!) === below) switchList(lines, i, -1, below);
  }
  return lines.join("\n");
}
