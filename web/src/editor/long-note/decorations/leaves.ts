// The leaf blocks of a parsed piece, in document order, each with its
// container chain (the containers from the document down, then the leaf).
import type { SyntaxNode, Tree } from "@lezer/common";
import { CONTAINERS, LEAF_BLOCKS } from "../grammar";

export interface ChainNode {
  name: string;
  from: number;
  to: number;
  // The next block in the same parent, if any.
  next: string | null;
  // Set for the leaf and for containers: the node in the piece's tree.
  node: SyntaxNode;
  // Where positions of `node` are, relative to the document.
  offset: number;
  // Set on the chain's leaf: a display-math paragraph.
  displayMath?: boolean;
}

export interface Leaf {
  chain: ChainNode[];
  from: number;
  to: number;
  name: string;
  node: SyntaxNode;
  offset: number;
}

const isBlock = (name: string) => LEAF_BLOCKS.has(name) || CONTAINERS.has(name);

function nextBlock(node: SyntaxNode): string | null {
  for (let n = node.nextSibling; n; n = n.nextSibling) if (isBlock(n.name)) return n.name;
  return null;
}

export function headingLevel(name: string): number {
  if (name.startsWith("ATXHeading")) return Number(name.slice(10));
  if (name === "SetextHeading1") return 1;
  if (name === "SetextHeading2") return 2;
  return 0;
}

// A paragraph whose only child is "$$…$$" inline math.
function isDisplayMath(node: SyntaxNode): boolean {
  if (node.name !== "Paragraph") return false;
  const child = node.firstChild;
  if (!child || child.name !== "InlineMath" || child.nextSibling) return false;
  if (child.from !== node.from || child.to !== node.to) return false;
  const mark = child.firstChild;
  return !!mark && mark.to - mark.from === 2;
}

// Leaves are asked for on every key by several builders, mostly of pieces
// the key did not touch: a piece's tree keeps its leaves, moved when the
// piece moved.
const leafCache = new WeakMap<Tree, { offset: number; leaves: Leaf[] }>();

export function leavesOf(tree: Tree, offset: number): readonly Leaf[] {
  const hit = leafCache.get(tree);
  if (hit && hit.offset === offset) return hit.leaves;
  const leaves = hit ? shiftLeaves(hit.leaves, offset) : walkLeaves(tree, offset);
  leafCache.set(tree, { offset, leaves });
  return leaves;
}

function shiftLeaves(leaves: readonly Leaf[], offset: number): Leaf[] {
  const moved = new Map<ChainNode, ChainNode>();
  const move = (n: ChainNode): ChainNode => {
    let m = moved.get(n);
    if (!m) {
      const by = offset - n.offset;
      m = { name: n.name, from: n.from + by, to: n.to + by, next: n.next, node: n.node, offset };
      if (n.displayMath) m.displayMath = true;
      moved.set(n, m);
    }
    return m;
  };
  const out: Leaf[] = new Array<Leaf>(leaves.length);
  for (let i = 0; i < leaves.length; i++) {
    const leaf = leaves[i]!;
    const by = offset - leaf.offset;
    out[i] = {
      chain: leaf.chain.map(move),
      from: leaf.from + by,
      to: leaf.to + by,
      name: leaf.name,
      node: leaf.node,
      offset,
    };
  }
  return out;
}

function walkLeaves(tree: Tree, offset: number): Leaf[] {
  const out: Leaf[] = [];
  const walk = (parent: SyntaxNode, chain: ChainNode[]) => {
    for (let n = parent.firstChild; n; n = n.nextSibling) {
      if (!isBlock(n.name)) continue;
      const entry: ChainNode = {
        name: n.name,
        from: n.from + offset,
        to: n.to + offset,
        next: nextBlock(n),
        node: n,
        offset,
      };
      if (CONTAINERS.has(n.name)) walk(n, [...chain, entry]);
      else {
        if (isDisplayMath(n)) entry.displayMath = true;
        out.push({ chain: [...chain, entry], from: entry.from, to: entry.to, name: n.name, node: n, offset });
      }
    }
  };
  walk(tree.topNode, []);
  return out;
}

// The leaf block around `pos` (touching it at either end, the earlier one
// first) in a piece's tree, found by resolving the position instead of
// walking every leaf: what one edit needs to know of its block.
export function leafAt(tree: Tree, offset: number, pos: number): Leaf | null {
  for (const side of [-1, 1] as const) {
    let n: SyntaxNode | null = tree.resolve(pos - offset, side);
    while (n && !LEAF_BLOCKS.has(n.name)) n = n.parent;
    if (!n || n.from + offset > pos || n.to + offset < pos) continue;
    const nodes: SyntaxNode[] = [];
    for (let m: SyntaxNode | null = n; m && m.parent; m = m.parent) nodes.unshift(m);
    if (nodes.slice(0, -1).some((m) => !CONTAINERS.has(m.name))) return null;
    const chain = nodes.map((m): ChainNode => ({
      name: m.name,
      from: m.from + offset,
      to: m.to + offset,
      next: nextBlock(m),
      node: m,
      offset,
    }));
    const entry = chain[chain.length - 1]!;
    if (isDisplayMath(n)) entry.displayMath = true;
    return { chain, from: entry.from, to: entry.to, name: n.name, node: n, offset };
  }
  return null;
}
