// The one door through which editing commands read Markdown structure.
// Until the long-note grammar with its piece index is available this parses
// the document with Lezer's CommonMark plus GFM; commands only ever see
// absolute positions, so switching the source of trees touches nothing else.
import type { EditorState, Text } from "@codemirror/state";
import { GFM, parser as commonmark } from "@lezer/markdown";
import type { SyntaxNode, Tree } from "@lezer/common";

const markdown = commonmark.configure([GFM]);
const trees = new WeakMap<Text, Tree>();

export function treeOf(state: EditorState): Tree {
  let tree = trees.get(state.doc);
  if (!tree) {
    tree = markdown.parse(state.doc.toString());
    trees.set(state.doc, tree);
  }
  return tree;
}

/** Parses a stand-alone text (a table cell, a pasted fragment). */
export function parseText(text: string): Tree {
  return markdown.parse(text);
}

export const LEAF_BLOCKS = new Set([
  "Paragraph",
  "Task",
  "FencedCode",
  "CodeBlock",
  "HTMLBlock",
  "CommentBlock",
  "ProcessingInstructionBlock",
  "HorizontalRule",
  "Table",
  "BlockMath",
  "LinkReference",
  "SetextHeading1",
  "SetextHeading2",
  "ATXHeading1",
  "ATXHeading2",
  "ATXHeading3",
  "ATXHeading4",
  "ATXHeading5",
  "ATXHeading6",
]);

export const CONTAINERS = new Set(["Blockquote", "BulletList", "OrderedList", "ListItem"]);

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
  let parent: SyntaxNode | null = treeOf(state).topNode;
  while (parent) {
    let next: SyntaxNode | null = null;
    for (let child: SyntaxNode | null = parent.firstChild; child; child = child.nextSibling) {
      if (child.from > pos) break;
      if (child.to < pos) continue;
      if (CONTAINERS.has(child.name) || LEAF_BLOCKS.has(child.name)) {
        next = child;
        // Prefer a block that starts at pos over one that merely ends there.
        if (child.from === pos || child.to > pos) break;
      }
    }
    if (!next) break;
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
  treeOf(state).iterate({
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
  treeOf(state).iterate({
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
export function inlineAncestors(state: EditorState, pos: number, names: ReadonlySet<string>): SyntaxNode[] {
  const out: SyntaxNode[] = [];
  for (let node: SyntaxNode | null = treeOf(state).resolveInner(pos, 0); node; node = node.parent) {
    if (names.has(node.name)) out.unshift(node);
  }
  return out;
}
