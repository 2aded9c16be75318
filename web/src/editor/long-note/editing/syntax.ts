// The one door through which editing commands read Markdown structure. The
// note is parsed in pieces (each with piece-relative positions); commands get a
// tree over the pieces around the place they work on, in document positions.
import type { EditorState, Text } from "@codemirror/state";
import { NodeType, Tree, type SyntaxNode } from "@lezer/common";
import { collectDefinitions, CONTAINERS, LEAF_BLOCKS, parseMarkdown } from "../grammar";
import { pieceAt, pieceIndexField, pieceRange, pieceTree } from "../pieces";

const wholeTrees = new WeakMap<Text, Tree>();
const pieceTrees = new WeakMap<Text, Map<string, Tree>>();

/** A tree over the pieces holding `from`..`to` and one piece on each side, in document positions. */
export function treeOf(state: EditorState, from = 0, to = from): Tree {
  const index = state.field(pieceIndexField, false);
  if (!index) {
    let tree = wholeTrees.get(state.doc);
    if (!tree) {
      const text = state.doc.toString();
      tree = parseMarkdown(text, collectDefinitions(text));
      wholeTrees.set(state.doc, tree);
    }
    return tree;
  }
  const first = Math.max(0, pieceAt(index, from) - 1);
  const last = Math.min(index.starts.length - 1, pieceAt(index, to) + 1);
  const key = `${first}-${last}`;
  let cache = pieceTrees.get(state.doc);
  if (!cache) pieceTrees.set(state.doc, (cache = new Map()));
  let tree = cache.get(key);
  if (!tree) {
    const children: Tree[] = [];
    const positions: number[] = [];
    for (let i = first; i <= last; i++) {
      children.push(pieceTree(state, i));
      positions.push(pieceRange(index, i, state.doc).from);
    }
    tree = new Tree(NodeType.none, children, positions, state.doc.length);
    cache.set(key, tree);
  }
  return tree;
}

/** Parses a stand-alone text (a table cell, a pasted fragment). */
export function parseText(text: string): Tree {
  return parseMarkdown(text, new Map());
}

export interface BlockNode {
  name: string;
  from: number;
  to: number;
  node: SyntaxNode;
}

export interface BlockContext {
  /** Containers from the document down, outermost first. */
  chain: BlockNode[];
  /** The leaf block holding the position, if any. */
  leaf: BlockNode | null;
}

function toBlock(node: SyntaxNode): BlockNode {
  return { name: node.name, from: node.from, to: node.to, node };
}

/** The container chain and leaf at `pos` (both ends of a block count as inside it). */
export function blockAt(state: EditorState, pos: number): BlockContext {
  const chain: BlockNode[] = [];
  let leaf: BlockNode | null = null;
  let parent: SyntaxNode | null = treeOf(state, pos).topNode;
  while (parent) {
    let next: SyntaxNode | null = null;
    for (let child: SyntaxNode | null = parent.firstChild; child; child = child.nextSibling) {
      if (child.from > pos) break;
      if (child.to < pos) continue;
      if (child.name === "Document") {
        // A piece: look inside it, unless pos only touches its end and the next piece starts there.
        if (child.to === pos && child.nextSibling && child.nextSibling.from === pos) continue;
        next = child;
        break;
      }
      if (CONTAINERS.has(child.name) || LEAF_BLOCKS.has(child.name)) {
        next = child;
        // Prefer a block that starts at pos over one that merely ends there.
        if (child.from === pos || child.to > pos) break;
      }
    }
    if (!next) break;
    if (next.name === "Document") {
      parent = next;
      continue;
    }
    if (LEAF_BLOCKS.has(next.name)) {
      leaf = toBlock(next);
      break;
    }
    chain.push(toBlock(next));
    parent = next;
  }
  return { chain, leaf };
}

export function innermost(ctx: BlockContext): BlockNode | null {
  return ctx.chain[ctx.chain.length - 1] ?? null;
}

export function headingLevel(name: string): number {
  const m = /^(?:ATX|Setext)Heading(\d)$/.exec(name);
  return m ? Number(m[1]) : 0;
}

export function isHeading(name: string): boolean {
  return headingLevel(name) > 0;
}

/** Leaf blocks that the editor draws as objects rather than text. */
export function isObject(name: string): boolean {
  return name === "HorizontalRule" || name === "Table" || name === "BlockMath";
}

export function isCode(name: string): boolean {
  return name === "FencedCode" || name === "CodeBlock";
}

/** Leaf blocks in document order that end before `pos` (nearest first is the last). */
export function previousLeaf(state: EditorState, pos: number): BlockNode | null {
  let found: BlockNode | null = null;
  treeOf(state, pos).iterate({
    to: pos,
    enter(node) {
      if (node.from >= pos) return false;
      if (LEAF_BLOCKS.has(node.name)) {
        if (node.to < pos) found = toBlock(node.node);
        return false;
      }
      return undefined;
    },
  });
  return found;
}

export function nextLeaf(state: EditorState, pos: number): BlockNode | null {
  let found: BlockNode | null = null;
  treeOf(state, pos).iterate({
    from: pos,
    enter(node) {
      if (found) return false;
      if (LEAF_BLOCKS.has(node.name)) {
        if (node.from > pos) found = toBlock(node.node);
        return false;
      }
      return undefined;
    },
  });
  return found;
}

/** Inline nodes of `names` that contain `pos`, outermost first. */
