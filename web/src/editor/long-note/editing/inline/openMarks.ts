// The inline runs open at a position, so a break there can close and reopen them.
import type { EditorState } from "@codemirror/state";
import type { SyntaxNode } from "@lezer/common";
import { treeOf } from "../syntax";

const RUNS = new Set(["StrongEmphasis", "Emphasis", "Strikethrough", "InlineCode"]);
const MARK_NODES = new Set(["EmphasisMark", "StrikethroughMark", "CodeMark"]);

interface OpenRun {
  name: string;
  open: string;
  close: string;
  from: number;
  to: number;
}

function markers(state: EditorState, node: SyntaxNode): { open: string; close: string } | null {
  const first = node.firstChild;
  const last = node.lastChild;
  if (!first || !last || first === last || !MARK_NODES.has(first.name) || !MARK_NODES.has(last.name)) return null;
  return { open: state.sliceDoc(first.from, first.to), close: state.sliceDoc(last.from, last.to) };
}

/** Runs whose text strictly contains `pos` (between their markers), outermost first. */
function runsOpenAt(state: EditorState, pos: number): OpenRun[] {
  const out: OpenRun[] = [];
  const tree = treeOf(state, pos);
  for (let node: SyntaxNode | null = tree.resolveInner(pos, -1); node; node = node.parent) {
    if (!RUNS.has(node.name)) continue;
    const m = markers(state, node);
    if (!m) continue;
    if (
      pos > node.from + m.open.length - 1 &&
      pos < node.to - m.close.length + 1 &&
      pos >= node.from + m.open.length &&
      pos <= node.to - m.close.length
    )
      out.unshift({ name: node.name, open: m.open, close: m.close, from: node.from, to: node.to });
  }
  return out;
}

/** Texts to put before and after a break at `pos` so open runs stay balanced. */
export function splitMarkers(state: EditorState, pos: number): { close: string; reopen: string } {
  const runs = runsOpenAt(state, pos).filter((r) => pos > r.from + r.open.length && pos < r.to - r.close.length);
  return {
    close: runs
      .map((r) => r.close)
      .reverse()
      .join(""),
    reopen: runs.map((r) => r.open).join(""),
  };
}
