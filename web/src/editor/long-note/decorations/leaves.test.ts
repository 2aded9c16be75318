import { describe, expect, it } from "vitest";
import { parseMarkdown } from "../grammar";
import { leavesOf, type Leaf } from "./leaves";

const TEXT = "# Title\n\n> quote\n> - item one\n>   - nested\n\n1. first\n2. second\n\n$$x$$\n\nplain\n";

// Everything a leaf says, with its nodes as names and positions.
const plain = (leaves: readonly Leaf[]) =>
  leaves.map((l) => ({
    from: l.from,
    to: l.to,
    name: l.name,
    offset: l.offset,
    node: [l.node.name, l.node.from, l.node.to],
    chain: l.chain.map((c) => ({
      name: c.name,
      from: c.from,
      to: c.to,
      next: c.next,
      offset: c.offset,
      displayMath: c.displayMath,
      node: [c.node.name, c.node.from],
    })),
  }));

describe("leavesOf", () => {
  it("gives a moved piece the leaves a fresh walk gives, and keeps shared containers shared", () => {
    const tree = parseMarkdown(TEXT, new Map());
    const fresh = plain(leavesOf(parseMarkdown(TEXT, new Map()), 500));
    expect(leavesOf(tree, 0)).toBe(leavesOf(tree, 0));
    const moved = leavesOf(tree, 500);
    expect(plain(moved)).toEqual(fresh);
    expect(plain(leavesOf(tree, 0))).toEqual(plain(leavesOf(parseMarkdown(TEXT, new Map()), 0)));
    const items = moved.filter((l) => l.chain.some((c) => c.name === "BulletList"));
    expect(items.length).toBe(2);
    expect(items[0]!.chain[0]).toBe(items[1]!.chain[0]);
  });
});
