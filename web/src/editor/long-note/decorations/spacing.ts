// Block spacing: each node of a chain has a top and bottom margin; the gap
// before a block collapses margins to their maximum, except across list
// items, where they add.
import { headingLevel, type ChainNode } from "./leaves";

const HEADING: Record<number, [number, number]> = {
  1: [56, 16],
  2: [40, 12],
  3: [24, 8],
  4: [12, 6],
  5: [12, 6],
  6: [12, 6],
};

function topOf(node: ChainNode): number {
  const level = headingLevel(node.name);
  if (level) return HEADING[level]![0];
  switch (node.name) {
    case "Table":
      return 16;
    case "HorizontalRule":
      return 40;
    case "BlockMath":
      return 12;
    case "Paragraph":
      return node.displayMath ? 12 : 0;
    default:
      return 0;
  }
}

function bottomOf(node: ChainNode, parent: ChainNode | undefined): number {
  const level = headingLevel(node.name);
  if (level) return HEADING[level]![1];
  switch (node.name) {
    case "Paragraph":
    case "Task":
    case "HTMLBlock":
    case "CommentBlock":
      if (node.displayMath) return 12;
      if (parent?.name === "Blockquote" && !node.next) return 0;
      if (parent?.name === "ListItem" && (!node.next || node.next === "BulletList" || node.next === "OrderedList"))
        return 0;
      return 16;
    case "FencedCode":
    case "CodeBlock":
      return 16;
    case "Table":
      return 24;
    case "HorizontalRule":
      return 40;
    case "BlockMath":
      return 12;
    case "Blockquote":
      return parent?.name === "Blockquote" ? 0 : 16;
    case "BulletList":
    case "OrderedList":
      return 16;
    case "ListItem":
      return node.next ? 4 : 0;
    default:
      return 0;
  }
}

// How many leading chain nodes two blocks share (same kind, same start).
function sharedPrefix(a: readonly ChainNode[], b: readonly ChainNode[]): number {
  let i = 0;
  while (i < a.length && i < b.length && a[i]!.name === b[i]!.name && a[i]!.from === b[i]!.from) i++;
  return i;
}

export function gapBetween(prev: readonly ChainNode[] | null, next: readonly ChainNode[]): number {
  const shared = prev ? sharedPrefix(prev, next) : 0;
  let running = 0;
  let trapped = 0;
  if (prev) {
    for (let i = prev.length - 1; i >= shared; i--) {
      const node = prev[i]!;
      if (node.name === "ListItem" && i !== prev.length - 1) {
        trapped += running;
        running = 0;
      }
      running = Math.max(running, bottomOf(node, prev[i - 1]));
    }
  }
  for (let i = shared; i < next.length; i++) {
    const node = next[i]!;
    running = Math.max(running, topOf(node));
    if (node.name === "ListItem" && i !== next.length - 1) {
      trapped += running;
      running = 0;
    }
  }
  return trapped + running;
}

// The collapsed margins below a block, as the first visible blank line after it gets.
export const gapAfter = (prev: readonly ChainNode[]): number => gapBetween(prev, []);

export function gapAfterBlank(next: readonly ChainNode[]): number {
  let top = 0;
  for (const node of next) top = Math.max(top, topOf(node));
  return Math.max(16, top);
}

// Which lines of a run of n blank lines stay visible (0-based within the run).
export function visibleBlankLines(n: number, where: "between" | "start" | "end"): number[] {
  const out: number[] = [];
  if (where === "between") for (let i = 1; i < n; i += 2) if (out.length < Math.floor((n - 1) / 2)) out.push(i);
  if (where === "start") for (let i = 0; i < n && out.length < Math.floor(n / 2); i += 2) out.push(i);
  if (where === "end") for (let i = n - 1; i >= 0; i -= 2) out.unshift(i);
  return out;
}
