// Toggling a mark over the text of whole cells.
import type { SyntaxNode } from "@lezer/common";
import { MARKER, type MarkKind } from "../inline/segments";
import { parseText } from "../syntax";

const NODE: Record<MarkKind, string> = {
  bold: "StrongEmphasis",
  italic: "Emphasis",
  strike: "Strikethrough",
  code: "InlineCode",
};

function markRanges(src: string, kind: MarkKind): Array<[number, number]> {
  const out: Array<[number, number]> = [];
  parseText(src).iterate({
    enter(node) {
      if (node.name !== NODE[kind]) return undefined;
      const n: SyntaxNode = node.node;
      const first = n.firstChild;
      const last = n.lastChild;
      if (first && last && first !== last) out.push([first.from, first.to], [last.from, last.to]);
      return false;
    },
  });
  return out;
}

export function cellHasMark(src: string, kind: MarkKind): boolean {
  return markRanges(src, kind).length > 0;
}

/** Removes the markers of `kind` from a cell, or wraps its trimmed text in them. */
export function toggleCellMark(src: string, kind: MarkKind, remove: boolean): string {
  if (remove) {
    let out = src;
    for (const [a, b] of markRanges(src, kind).sort((x, y) => y[0] - x[0])) out = out.slice(0, a) + out.slice(b);
    return out;
  }
  if (!src.trim()) return src;
  const m = MARKER[kind];
  return src.replace(/^(\s*)([\s\S]*?)(\s*)$/, `$1${m}$2${m}$3`);
}
