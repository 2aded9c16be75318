// The most the rich editor builds from one reading of Markdown: its document
// and the page's elements grow with the syntax tree, and past these the
// drawing alone holds the page for many seconds. The note's shape is checked
// before opening (noteShape.ts); this holds for whatever that check missed.
export const TREE_DEPTH = 128;
const TREE_NODES = 250_000;

export class NoteTooComplex extends Error {
  constructor(what: string) {
    super(`the note is too complex for the rich editor: ${what}`);
    this.name = "NoteTooComplex";
  }
}

interface TreeNode {
  children?: unknown;
}

// Walks the tree without recursion, so a deep one cannot overflow the stack.
export function checkTreeBounds(tree: object): void {
  const stack: [TreeNode, number][] = [[tree as TreeNode, 0]];
  let nodes = 0;
  while (stack.length) {
    const [node, depth] = stack.pop()!;
    if (++nodes > TREE_NODES) throw new NoteTooComplex(`more than ${TREE_NODES} syntax nodes in one reading`);
    if (depth > TREE_DEPTH) throw new NoteTooComplex(`syntax nested more than ${TREE_DEPTH} deep`);
    if (Array.isArray(node.children)) for (const child of node.children) stack.push([child as TreeNode, depth + 1]);
  }
}
